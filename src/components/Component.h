#pragma once

#include <functional>
#include <string>
#include <vector>

// Root of every class whose objects raise events.
class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

// An event handler; Sender is the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component belongs to its owner, which frees it: when an owner is destroyed it frees
// every component it still owns, the last created first. A component destroyed earlier
// leaves its owner's list by itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* Owner);
    ~TComponent() override;

    TComponent* Owner() const { return OwnerComponent; }

    // The component's name; components that stand on Qt objects give it to them as their
    // objectName, so they can be found by name (Label1, Timer1).
    const std::string& Name() const { return ComponentName; }
    void SetName(std::string Name);

    // The components this one owns, in creation order.
    int ComponentCount() const { return static_cast<int>(Owned.size()); }
    TComponent* Components(int Index) const { return Owned.at(static_cast<std::size_t>(Index)); }

    // Asks to be told through Notification when Component is destroyed, for a component
    // that refers to another one it does not own (a tray icon to its menu). Either side may
    // go first; the request ends with whichever does.
    void FreeNotification(TComponent* Component);
    void RemoveFreeNotification(TComponent* Component) noexcept;

protected:
    // Frees every owned component now, the last created first. Classes whose own teardown
    // would pull Qt objects from under their components call it first in their destructor.
    void DestroyComponents() noexcept;
    // Runs after the name changed.
    virtual void NameChanged() {}
    // Component, which this one asked about with FreeNotification, is being destroyed:
    // drop every reference to it.
    virtual void Notification(TComponent* Component) { static_cast<void>(Component); }

private:
    void Remove(TComponent* Component) noexcept;
    static void Unlink(std::vector<TComponent*>& List, TComponent* Component) noexcept;

    TComponent* OwnerComponent;
    std::string ComponentName;
    std::vector<TComponent*> Owned;
    std::vector<TComponent*> Notified;  // told when this one goes
    std::vector<TComponent*> Watched;   // this one is told when they go
};
