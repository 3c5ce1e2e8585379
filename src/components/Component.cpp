/*
 * Links components in two ways: ownership, by which an owner deletes what it still owns, and free
 * notification, where each watch is entered on both sides, in Watched and in Notified. Destruction
 * undoes the watches first, then deletes the owned components. Leaving the owner's list comes
 * last.
 */
#include "components/Component.h"

#include <algorithm>
#include <utility>

TComponent::TComponent(TComponent* Owner) : OwnerComponent(Owner) {
    if (OwnerComponent != nullptr) {
        OwnerComponent->Owned.push_back(this);
    }
}

TComponent::~TComponent() {
    // Those that refer to this one let go first, while it still is what they refer to.
    while (!Notified.empty()) {
        TComponent* Other = Notified.back();
        // Off the list before the call, so the loop moves on whatever Notification does.
        Notified.pop_back();
        Unlink(Other->Watched, this);
        Other->Notification(this);
    }
    for (TComponent* Other : Watched) {
        Unlink(Other->Notified, this);
    }
    Watched.clear();
    DestroyComponents();
    if (OwnerComponent != nullptr) {
        OwnerComponent->Remove(this);
    }
}

void TComponent::SetName(std::string Name) {
    ComponentName = std::move(Name);
    NameChanged();
}

void TComponent::FreeNotification(TComponent* Component) {
    // One entry for each pair: Unlink erases a single match, so a duplicate would outlive it.
    if (Component == nullptr || Component == this ||
        std::find(Watched.begin(), Watched.end(), Component) != Watched.end()) {
        return;
    }
    Watched.push_back(Component);
    Component->Notified.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* Component) noexcept {
    if (Component == nullptr) {
        return;
    }
    Unlink(Watched, Component);
    Unlink(Component->Notified, this);
}

void TComponent::DestroyComponents() noexcept {
    while (!Owned.empty()) {
        TComponent* Last = Owned.back();
        Owned.pop_back();
        // Without an owner the destructor skips Remove; the entry is already gone from Owned.
        Last->OwnerComponent = nullptr;
        delete Last;
    }
}

void TComponent::Remove(TComponent* Component) noexcept {
    Unlink(Owned, Component);
}

void TComponent::Unlink(std::vector<TComponent*>& List, TComponent* Component) noexcept {
    const auto Found = std::find(List.begin(), List.end(), Component);
    if (Found != List.end()) {
        List.erase(Found);
    }
}
