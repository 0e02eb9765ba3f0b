/*
 * Describes suppliers and customers from one set of names: partyKind builds the list and picker
 * MasterKind, and PartyEditDialog builds the edit dialog, both reading the static PartyNames that
 * names() picks. Keys, endpoints and captions differ only in the prefix, word and endpoint stem,
 * so each is formed by joining those pieces; for example, prefix "supplier" plus "Num" gives
 * supplierNum. runParty passes its values under the same keys that the constructor gave its boxes.
 */
#include "masterdata/PartyKind.h"

namespace {

// right points at the LoginContext member that gates adding; listWidths is read in order as
// w[0]..w[10], one for each column between the id and Valid.
struct PartyNames
{
    QString prefix; // start of the JSON keys and request lines
    QString word;   // start of the captions and messages
    QString idField;
    QString listCaption;
    QString dialogCaption;
    QString pickerCaption;
    QString endpoint; // "Supplier"
    int LoginContext::*right;
    QList<int> listWidths; // the eleven shown columns
};

// Both instances are function-local statics built on first call, so the returned references stay
// valid for the program's life; any value other than Supplier gives the customer names.
const PartyNames &names(Party party)
{
    static const PartyNames supplier{QStringLiteral("supplier"),
                                     QStringLiteral("供应商"),
                                     QStringLiteral("SupplierId"),
                                     QStringLiteral("供应商管理"),
                                     QStringLiteral("新增供货商"),
                                     QStringLiteral("供应商查询"),
                                     QStringLiteral("Supplier"),
                                     &LoginContext::supplierAuthority,
                                     {116, 99, 79, 98, 111, 87, 98, 96, 98, 90, 142}};
    static const PartyNames customer{QStringLiteral("customer"),
                                     QStringLiteral("客户"),
                                     QStringLiteral("CustomerId"),
                                     QStringLiteral("客户管理"),
                                     QStringLiteral("新增客户"),
                                     QStringLiteral("客户查询"),
                                     QStringLiteral("Customer"),
                                     &LoginContext::customerAuthority,
                                     {116, 141, 158, 157, 165, 154, 106, 132, 143, 148, 162}};
    return party == Party::Supplier ? supplier : customer;
}

} // namespace

MasterKind partyKind(Party party)
{
    const PartyNames &n = names(party);
    const QList<int> &w = n.listWidths;
    MasterKind kind;
    kind.listCaption = n.listCaption;
    kind.pickerCaption = n.pickerCaption;
    // With the stem "Supplier" this yields "getAllSupplier.do?".
    kind.listEndpoint = QStringLiteral("getAll%1.do?").arg(n.endpoint);
    // The id and Valid entries carry true and a list width of 0, while the eleven between carry
    // false and take w[0]..w[10] in order; the JSON keys of the number, name and id columns come
    // from the prefix.
    kind.columns = {
        {n.idField, 100, n.prefix + QStringLiteral("Id"), true, 0},
        {n.word + QStringLiteral("编号"), 200, n.prefix + QStringLiteral("Num"), false, w[0]},
        {n.word + QStringLiteral("名称"), 200, n.prefix + QStringLiteral("Name"), false, w[1]},
        {QStringLiteral("电话"), 200, QStringLiteral("phone"), false, w[2]},
        {QStringLiteral("地址"), 255, QStringLiteral("address"), false, w[3]},
        {QStringLiteral("联系人"), 200, QStringLiteral("person"), false, w[4]},
        {QStringLiteral("联系人电话"), 200, QStringLiteral("personPhone"), false, w[5]},
        {QStringLiteral("传真"), 200, QStringLiteral("fax"), false, w[6]},
        {QStringLiteral("邮箱"), 200, QStringLiteral("email"), false, w[7]},
        {QStringLiteral("邮编"), 200, QStringLiteral("zipCode"), false, w[8]},
        {QStringLiteral("qq"), 200, QStringLiteral("qq"), false, w[9]},
        {QStringLiteral("备注"), 255, QStringLiteral("comment"), false, w[10]},
        {QStringLiteral("Valid"), 100, QStringLiteral("valid"), true, 0},
    };
    // The name and number fields are the caption-named columns above, which pickByText compares
    // against typed text.
    kind.idField = n.idField;
    kind.nameField = n.word + QStringLiteral("名称");
    kind.numField = n.word + QStringLiteral("编号");
    // The list sends isValid as a caller value, while the picker fixes isValid=0; both send
    // pageSize=0.
    kind.listLines = {QStringLiteral("enterpriseId"), QStringLiteral("data"), QStringLiteral("isValid"),
                      QStringLiteral("pageSize=0")};
    kind.pickerLines = {QStringLiteral("enterpriseId"), QStringLiteral("isValid=0"), QStringLiteral("data"),
                        QStringLiteral("pageSize=0")};
    kind.right = n.right;
    return kind;
}

// names(party) is called inside the base initializer because no local can exist before the base is
// built. The spec gives the caption, size, add and set endpoints, id key and the keys sent on
// save.
PartyEditDialog::PartyEditDialog(PageHost &host, Party party, QWidget *parent)
    : MasterEditDialog(
          host,
          {names(party).dialogCaption,
           QSize(500, 500),
           QStringLiteral("add%1.do?").arg(names(party).endpoint),
           QStringLiteral("set%1.do?").arg(names(party).endpoint),
           names(party).prefix + "Id",
           {names(party).prefix + "Num", names(party).prefix + "Name", "phone", "address", "person",
            "personPhone", "fax", "email", "zipCode", "qq", "comment", "valid", "enterpriseId"}},
          parent),
      m_prefix(names(party).prefix)
{
    const PartyNames &n = names(party);
    const QString numKey = m_prefix + QStringLiteral("Num");
    const QString nameKey = m_prefix + QStringLiteral("Name");
    // Each entry is caption, object name and value key; the number box shares its row with the
    // company phone, which is stored under the key phone.
    addRows({
        {{n.word + QStringLiteral("名称"), QStringLiteral("Edit_Name"), nameKey}},
        {{n.word + QStringLiteral("编号"), QStringLiteral("Edit_Num"), numKey},
         {QStringLiteral("公司电话"), QStringLiteral("Edit_Phone"), QStringLiteral("phone")}},
        {{QStringLiteral("地址"), QStringLiteral("Edit_Address"), QStringLiteral("address")}},
        {{QStringLiteral("联系人"), QStringLiteral("Edit_Person"), QStringLiteral("person")},
         {QStringLiteral("联系人电话"), QStringLiteral("Edit_PersonPhone"), QStringLiteral("personPhone")}},
        {{QStringLiteral("传真"), QStringLiteral("Edit_Fax"), QStringLiteral("fax")},
         {QStringLiteral("邮箱"), QStringLiteral("Edit_Email"), QStringLiteral("email")}},
        {{QStringLiteral("邮编"), QStringLiteral("Edit_ZipCode"), QStringLiteral("zipCode")},
         {QStringLiteral("QQ"), QStringLiteral("Edit_QQ"), QStringLiteral("qq")}},
        {{QStringLiteral("备注"), QStringLiteral("DBMemoEh_Comment"), QStringLiteral("comment")}},
    });
    // Both keys must hold text to save; the name box gets focus first and is also the box set as
    // the failure focus.
    requireText(numKey, n.word + QStringLiteral("编号必须填写"));
    requireText(nameKey, n.word + QStringLiteral("名称必须填写"));
    setFirstFocus(box(nameKey));
    setFailureFocus(box(nameKey));
}

bool PartyEditDialog::runParty(int id, const QString &num, const QString &name, const QString &phone,
                               const QString &address, const QString &person, const QString &personPhone,
                               const QString &fax, const QString &email, const QString &zipCode,
                               const QString &qq, const QString &comment, int valid)
{
    // valid is passed apart from the text map; the keys match those given to the boxes and to the
    // save key list.
    return runUpdate(id,
                     {{m_prefix + QStringLiteral("Num"), num},
                      {m_prefix + QStringLiteral("Name"), name},
                      {QStringLiteral("phone"), phone},
                      {QStringLiteral("address"), address},
                      {QStringLiteral("person"), person},
                      {QStringLiteral("personPhone"), personPhone},
                      {QStringLiteral("fax"), fax},
                      {QStringLiteral("email"), email},
                      {QStringLiteral("zipCode"), zipCode},
                      {QStringLiteral("qq"), qq},
                      {QStringLiteral("comment"), comment}},
                     valid);
}
