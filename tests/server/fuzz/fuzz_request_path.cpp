// The whole request path in process: an endpoint chosen by the first byte, the rest as its
// form body, sent with a valid token (or none) to the service on a temporary SQLite store.
// Every request must end in a reply code of the envelope, never an internal error.
#include "domain/errors.h"
#include "domain/kinds.h"
#include "domain/masterdata.h"
#include "http/form.h"
#include "http/service.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Shared by every fuzz input: one database file, one service holding a single shop and user, a
// token from logging that user in, and the endpoint names the first input byte chooses from.
struct World
{
    std::unique_ptr<zf::Database> db;
    std::unique_ptr<zf::Service> service;
    std::string token;
    std::vector<std::string> endpoints;

    // The process id in the directory name gives each parallel fuzzing process its own store, and
    // the constructor empties the directory first, so a database left by an earlier process with
    // the same id is not reused.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zf-fuzz-" + std::to_string(::getpid()));

    World()
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        db = std::make_unique<zf::Database>(zf::DatabaseUrl::parse("sqlite:" + (dir / "fuzz.db").string()), 2);
        db->migrate();
        zf::ServiceConfig config;
        // The lowest libsodium hashing cost keeps the single login made during setup quick.
        config.accounts.opsLimit = crypto_pwhash_OPSLIMIT_MIN;
        config.accounts.memLimit = crypto_pwhash_MEMLIMIT_MIN;
        service = zf::makeService(*db, config);
        service->accounts().createShop("fuzz", "");
        service->accounts().createUser({"fuzz", "1", "店长", "fuzz password", true, {}});
        token = service->accounts().login("fuzz", "1", "fuzz password").token;
        for (const zf::Kind &kind : zf::kinds())
            for (const char *verb : {"getAll", "add", "set"})
                endpoints.push_back(verb + kind.name + ".do");
        for (const char *name : {"loginByUserNum.do", "addPurchaseBill.do", "addSaleBill.do", "addBill.do",
                                 "getPurchaseDetailById.do", "getSaleDetailById.do", "getBillById.do", "getAllStock.do",
                                 "getStockWarning.do", "setStockWarning.do", "getAllStockRecord.do", "getAllPurchase.do",
                                 "getAllSale.do", "getProductChangeList.do", "getAllBill.do", "getBillByPartyType.do"})
            endpoints.push_back(name);
        // Setup aborts if any listed name has no route, so a renamed endpoint stops the run
        // instead of being fuzzed as an unknown path.
        for (const std::string &name : endpoints)
            if (!service->hasRoute(name))
                std::abort();
    }
    // The service goes before the database it was built on. The error_code overload keeps a failed
    // removal from throwing out of a destructor.
    ~World()
    {
        service.reset();
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Built on the first input and kept for all later ones, so records written by earlier inputs
    // stay in the store.
    static World world;
    if (size < 2)
        return 0;
    // Byte 0 picks the endpoint modulo the list size. Byte 1 drops the token whenever it is a
    // multiple of 8 (0, 8, 16, ...), so requests without login are fuzzed too.
    const std::string &endpoint = world.endpoints[data[0] % world.endpoints.size()];
    const std::string bearer = data[1] % 8 == 0 ? std::string() : world.token;
    const std::string body(reinterpret_cast<const char *>(data) + 2, size - 2);
    zf::Params params;
    try {
        // A body the form decoder refuses never reaches the service.
        params = zf::decodeForm(body);
    } catch (const zf::DomainError &) {
        return 0;
    }
    const zf::Reply reply = world.service->handle(endpoint, params, bearer);
    // Any other code, refusals included, counts as handled. Endpoint and body go to stderr first,
    // so the crash log shows the request.
    if (reply.code == zf::code::kInternal) {
        std::cerr << endpoint << " answered an internal error for: " << body << '\n';
        std::abort();
    }
    return 0;
}
