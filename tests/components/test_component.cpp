// The components' ownership and names: what an owner frees, in which order, and the names
// every Qt object carries.

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/Button.h"
#include "components/Form.h"
#include "components/Label.h"
#include "components/Timer.h"
#include "components/internal/Widgets.h"

namespace {

QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

// Writes its name to the caller's list when destroyed, so a test can read the order of the frees.
// The list is held by reference and must outlive every probe.
class Probe : public TComponent {
public:
    Probe(TComponent* Owner, std::string Name, std::vector<std::string>& Freed)
        : TComponent(Owner), Freed(Freed) {
        SetName(std::move(Name));
    }
    // Name() still works here, since the TComponent part is destroyed only after this body.
    ~Probe() override { Freed.push_back(Name()); }

private:
    std::vector<std::string>& Freed;
};

// B1 belongs to B, so the owner counts three components, not four. C goes first as the newest,
// then B, which takes B1 with it before A's turn comes.
TEST(Ownership, OwnerFreesWhatItOwnsLastCreatedFirst) {
    std::vector<std::string> Freed;
    auto* Owner = new Probe(nullptr, "Owner", Freed);
    new Probe(Owner, "A", Freed);
    auto* B = new Probe(Owner, "B", Freed);
    new Probe(B, "B1", Freed);
    new Probe(Owner, "C", Freed);
    ASSERT_EQ(Owner->ComponentCount(), 3);
    delete Owner;
    // Each destructor's own body runs before the components it owns are freed.
    EXPECT_EQ(Freed, (std::vector<std::string>{"Owner", "C", "B", "B1", "A"}));
}

// Deleting B takes it off its owner's list and the gap closes: C moves from index 2 to 1. B
// appears once in the result, so the owner does not free it a second time.
TEST(Ownership, ComponentFreedEarlyLeavesItsOwner) {
    std::vector<std::string> Freed;
    auto* Owner = new Probe(nullptr, "Owner", Freed);
    new Probe(Owner, "A", Freed);
    auto* B = new Probe(Owner, "B", Freed);
    new Probe(Owner, "C", Freed);
    delete B;
    ASSERT_EQ(Owner->ComponentCount(), 2);
    EXPECT_EQ(Owner->Components(1)->Name(), "C");
    delete Owner;
    EXPECT_EQ(Freed, (std::vector<std::string>{"B", "Owner", "C", "A"}));
}

TEST(Ownership, FormFreesItsComponentsWithTheirQtObjects) {
    auto* Form = new TForm(nullptr);
    auto* Label = new TLabel(Form);
    Label->SetParent(Form);
    auto* Timer = new TTimer(Form);
    Timer->SetName("Timer1");
    // A QPointer turns null when its object is destroyed, so it can be checked after the form is
    // gone, where a plain pointer would dangle.
    QPointer<QWidget> LabelWidget = WidgetOf(*Label);
    // The timer is found by its object name under the form's widget, so SetName has to come first.
    QPointer<QTimer> QtTimer = WidgetOf(*Form)->findChild<QTimer*>("Timer1");
    QPointer<QWidget> Window = WidgetOf(*Form);
    ASSERT_TRUE(LabelWidget && QtTimer && Window);
    delete Form;
    EXPECT_FALSE(LabelWidget);
    EXPECT_FALSE(QtTimer);
    EXPECT_FALSE(Window);
}

// Panel is the label's parent, while Owner owns both. Qt deletes child widgets with their parent,
// so the label's widget must be detached before Panel's goes, and stay hidden, as a widget without
// a parent would show as a window of its own.
TEST(Ownership, ParentFreedFirstLeavesItsChildrenAlone) {
    auto Owner = std::make_unique<TForm>(nullptr);
    auto* Panel = new TForm(Owner.get());
    auto* Label = new TLabel(Owner.get());
    Label->SetParent(Panel);
    delete Panel;
    EXPECT_EQ(Label->Parent(), nullptr);
    ASSERT_NE(WidgetOf(*Label), nullptr);
    EXPECT_FALSE(WidgetOf(*Label)->isVisible());
}

// The names are set after the parents, and the form's last, so the look-ups show that a later
// rename reaches the Qt object.
TEST(Names, EveryQtObjectCarriesItsComponentsName) {
    TForm Form(nullptr);
    auto* Label = new TLabel(&Form);
    Label->SetParent(&Form);
    Label->SetName("Label1");
    auto* Button = new TButton(&Form);
    Button->SetParent(&Form);
    Button->SetName("Button1");
    auto* Timer = new TTimer(&Form);
    Timer->SetName("Timer1");
    Form.SetName("Form1");
    EXPECT_EQ(WidgetOf(Form)->objectName(), Q("Form1"));
    EXPECT_EQ(WidgetOf(Form)->findChild<QWidget*>("Label1"), WidgetOf(*Label));
    EXPECT_EQ(WidgetOf(Form)->findChild<QPushButton*>("Button1"), WidgetOf(*Button));
    EXPECT_NE(WidgetOf(Form)->findChild<QTimer*>("Timer1"), nullptr);
}

}  // namespace
