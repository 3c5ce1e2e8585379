#include "components/internal/ReportBox.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTranslator>

#include <algorithm>

#include "components/internal/QtDetails.h"
#include "components/internal/Text.h"
#include "components/internal/X11Frame.h"

namespace {

// The height a window manager's frame adds to a window: what it adds to one of the
// application's windows already framed, or, with none yet, two lines of the box's font.
int FrameHeight(const QWidget& Box) {
    int Frame = 0;
    for (const QWidget* Window : QApplication::topLevelWidgets()) {
        if (Window != &Box && Window->isVisible()) {
            Frame = std::max(Frame, Window->frameGeometry().height() - Window->height());
        }
    }
    return Frame > 0 ? Frame : 2 * Box.fontMetrics().height();
}

void LoadQtTranslations() {
    QCoreApplication* const App = QCoreApplication::instance();
    const QString Name = QStringLiteral("QtTranslations");
    if (App == nullptr ||
        App->findChild<QTranslator*>(Name, Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    // Kept, found or not, so that the files are looked for once; it goes with the
    // application object.
    auto* Translator = new QTranslator(App);
    Translator->setObjectName(Name);
    if (Translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(Translator);
    }
}

}  // namespace

ReportBox::ReportBox(Icon BoxIcon, const QString& Name, std::string_view Caption,
                     std::string_view Text)
    : QMessageBox(BoxIcon, ShownText(Caption), ShownText(Text), QMessageBox::NoButton) {
    setObjectName(Name);
    setTextFormat(Qt::PlainText);
    setWindowModality(Qt::ApplicationModal);
    // The button takes its text as it is made: the translations come first.
    LoadQtTranslations();
    setStandardButtons(QMessageBox::Ok);
}

bool ReportBox::event(QEvent* Event) {
    // Qt sizes a message box again on every layout request, to fit its text whole; once
    // the text scrolls, the box keeps the size given here.
    if (Fitted && Event->type() == QEvent::LayoutRequest) {
        return QDialog::event(Event);
    }
    return QMessageBox::event(Event);
}

void ReportBox::showEvent(QShowEvent* Event) {
    // Qt sizes the box to its text here, and centres it.
    QMessageBox::showEvent(Event);
    if (windowTitle().isEmpty()) {
        // The window exists by now and maps after this.
        SetEmptyTitle(windowHandle());
    }
    FitToScreen();
}

void ReportBox::FitToScreen() {
    // Once fitted, the text scrolls already and the box keeps its size, also shown again.
    const QScreen* Screen = screen();
    if (Fitted || Screen == nullptr) {
        return;
    }
    const QRect Area = Screen->availableGeometry();
    const int Frame = FrameHeight(*this);
    const int Room = Area.height() - Frame;
    auto* Grid = qobject_cast<QGridLayout*>(layout());
    auto* Label = findChild<QLabel*>(QLatin1String(QtDetails::MessageBoxLabelName));
    if (height() <= Room || Grid == nullptr || Label == nullptr) {
        return;
    }
    // Where the box as Qt sized it puts the text, and what the rest takes.
    Grid->activate();
    const int TextWidth = Label->width();
    const int Rest = height() - Label->height();
    // The text moves into a scroll area in its place; it stays one label, read as a whole.
    int Row = 0;
    int Column = 0;
    int RowSpan = 0;
    int ColumnSpan = 0;
    Grid->getItemPosition(Grid->indexOf(Label), &Row, &Column, &RowSpan, &ColumnSpan);
    Grid->removeWidget(Label);
    auto* Scroll = new QScrollArea(this);
    Scroll->setObjectName(QStringLiteral("ReportTextArea"));
    Scroll->setFrameShape(QFrame::NoFrame);
    Scroll->setWidgetResizable(true);
    Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Scroll->setWidget(Label);
    // As wide as the text was plus the scroll bar, so the lines wrap where they did; as
    // high as the room left. Fixed, so that Qt's own sizing of the box, which runs again
    // on later layout requests, comes to the same size.
    const int Bar = Scroll->verticalScrollBar()->sizeHint().width();
    Scroll->setFixedSize(TextWidth + Bar, std::max(Room - Rest, fontMetrics().height()));
    Grid->addWidget(Scroll, Row, Column, RowSpan, ColumnSpan);
    const int Width = std::min(width() + Bar, Area.width());
    setFixedSize(Width, Room);
    Fitted = true;
    move(Area.left() + (Area.width() - Width) / 2, Area.top());
}
