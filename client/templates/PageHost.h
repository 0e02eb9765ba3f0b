#pragma once

#include <QtGlobal>

struct LoginContext;
class Outbox;
class QWidget;
class ServiceClient;

/// What a page needs from the window that hosts it: the service gateway, the logged-in user and
/// a place to dock itself. The main window implements it; tests can implement it with a stub
/// service behind it.
class PageHost
{
public:
    virtual ~PageHost() = default;

    virtual ServiceClient &service() = 0;
    virtual const LoginContext &login() const = 0;

    /// Docks the page as a new, active tab. The host takes ownership; the tab follows the
    /// page's window title and disappears when the page closes.
    virtual void dockPage(QWidget *page) = 0;

    /// The window that modal dialogs opened by pages are centred on.
    virtual QWidget *dialogParent() = 0;

    /// Where bills go that cannot reach the service; nullptr when the host keeps none (a bill
    /// page then shows the network failure as any other).
    virtual Outbox *outbox() { return nullptr; }
};
