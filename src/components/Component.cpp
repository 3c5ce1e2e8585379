#include "components/Component.h"

#include <algorithm>
#include <utility>

TComponent::TComponent(TComponent* Owner) : OwnerComponent(Owner) {
    if (OwnerComponent != nullptr) {
        OwnerComponent->Owned.push_back(this);
    }
}

TComponent::~TComponent() {
    DestroyComponents();
    if (OwnerComponent != nullptr) {
        OwnerComponent->Remove(this);
    }
}

void TComponent::SetName(std::string Name) {
    ComponentName = std::move(Name);
    NameChanged();
}

void TComponent::DestroyComponents() noexcept {
    while (!Owned.empty()) {
        TComponent* Last = Owned.back();
        Owned.pop_back();
        Last->OwnerComponent = nullptr;
        delete Last;
    }
}

void TComponent::Remove(TComponent* Component) noexcept {
    const auto Found = std::find(Owned.begin(), Owned.end(), Component);
    if (Found != Owned.end()) {
        Owned.erase(Found);
    }
}
