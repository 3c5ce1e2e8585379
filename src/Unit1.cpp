#include "Unit1.h"

#include <string>

#include "RatesPageUrl.h"
#include "components/MessageBox.h"
#include "core/StartupTrace.h"
#include "core/Windows1254.h"
#include "rates.h"

namespace {

// Where the window's frame stands and how large its client area is, in pixels.
constexpr int FormLeft = 814;
constexpr int FormTop = 149;
constexpr int FormClientWidth = 201;
constexpr int FormClientHeight = 218;

// The places and sizes above are pixels of a 96 dpi screen, where the window font's lines
// are 13 pixels high; on other screens the form scales from these.
constexpr int DesignPixelsPerInch = 96;
constexpr int DesignTextHeight = 13;

// The window's own font, which its contents use unless they have one of their own.
const TFont WindowFont{"MS Sans Serif", 11, false};

// The two stacked rate tables: the market-rates panel below the central bank's. Both show
// the same table picture, which sizes its control to itself.
constexpr int TableLeft = 0;
constexpr int CentralBankTableTop = 1;
constexpr int MarketTableTop = 81;
constexpr int TableWidth = 201;
constexpr int TableHeight = 79;

// The trend marks in the tables' left column, over the dollar and euro rows. The pictures
// are taller than their controls and show only their middle.
constexpr int MarkWidth = 13;
constexpr int MarkHeight = 17;
constexpr int WideMarkWidth = 17;
constexpr int CentralBankUpLeft = 56;
constexpr int CentralBankUpTop = 40;
constexpr int CentralBankDownLeft = 54;
constexpr int CentralBankDownTop = 59;
constexpr int MarketMarkLeft = 56;
constexpr int MarketUpTop = 120;
constexpr int MarketFlatTop = 141;

// The tables' titles, in their title bands; fixed in size.
const TFont TitleFont{"MS Sans Serif", 12, true};
constexpr int TitleLeft = 1;
constexpr int TitleHeight = 13;
constexpr int MarketTitleTop = 85;
constexpr int MarketTitleWidth = 88;
constexpr int CentralBankTitleTop = 5;
constexpr int CentralBankTitleWidth = 184;

// The value cells of the central bank's table: buying and selling columns, dollar and
// euro rows.
constexpr int BuyingColumn = 84;
constexpr int SellingColumn = 148;
constexpr int DollarRow = 39;
constexpr int EuroRow = 59;

const TFont ValueFont{"Tahoma", 13, false};

// The hidden refresh button, at the right edge between the two tables.
constexpr int ButtonLeft = 184;
constexpr int ButtonTop = 80;
constexpr int ButtonWidth = 17;
constexpr int ButtonHeight = 25;

// What the about box says of the program.
constexpr const char* ProgramName = "Kur";
constexpr const char* ProgramVersion = KUR_VERSION;
constexpr const char* ProgramLicence = "MIT";

// The captions and texts are written here in UTF-8 and stored, like every caption, in the
// Windows Turkish code page, converted once while the window is built.
std::string Ansi(const std::string& Utf8) {
    return Utf8ToWindows1254(Utf8);
}

std::string AboutText() {
    return std::string(ProgramName) + "\n" + "Sürüm " + ProgramVersion + "\n\n" +
           "T.C. Merkez Bankası'nın ABD doları ve euro alış ve satış kurlarını gösterir.\n\n" +
           "Veri kaynağı: " + RatesPageUrl() + "\n\n" + "Lisans: " + ProgramLicence;
}

// The form's HTTP client, set as the form's design has it.
std::unique_ptr<TFetchClient> NewHttpClient() {
    auto Client = std::make_unique<TFetchClient>();
    Client->Request.Accept = "text/html, */*";
    Client->Request.UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
    Client->Request.ContentLength = 0;
    Client->Request.ContentRangeStart = 0;
    Client->Request.ContentRangeEnd = 0;
    Client->Request.ProxyPort = 0;
    return Client;
}

// The client BeginFirstRefresh made, until the form takes it; a program that ends before
// ends its fetch with it.
std::unique_ptr<TFetchClient> FirstRefreshClient;

std::string HelpText() {
    const std::string Seconds = std::to_string(TForm1::RefreshInterval / 1000);
    return "Penceredeki dört rakam, T.C. Merkez Bankası'nın günlük kurlarıdır: ABD dolarının "
           "ve euronun alış ve satış kurları.\n\n"
           "Rakamlar her " +
           Seconds +
           " saniyede bir bankanın sayfasından yenilenir. \"Yenile\" onları hemen "
           "yeniler.\n\n"
           "Pencereyi simge durumuna küçültürseniz bildirim alanındaki simgeye gizlenir. "
           "Simgeye çift tıklayınca pencere geri gelir; sağ tıklayınca menü açılır.";
}

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
    CreateWindowFrame();
    KUR_STARTUP_MARK("form: window frame");
    CreateHttpClient();
    KUR_STARTUP_MARK("form: http client");
    CreateTablePictures();
    KUR_STARTUP_MARK("form: table pictures");
    CreateValueFields();
    KUR_STARTUP_MARK("form: value fields");
    CreateTimer();
    CreateCentralBankArrows();
    CreateMarketPanel();
    CreateCentralBankTitle();
    CreateButton();
    KUR_STARTUP_MARK("form: timer, marks, titles, button");
    CreateTrayIcon();
    CreatePopupMenu();
    KUR_STARTUP_MARK("form: pop-up menu");
    CreateStatusBar();
    KUR_STARTUP_MARK("form: status bar");
    CreateMainMenu();
    KUR_STARTUP_MARK("form: menu bar");
    ScaleToScreen(DesignPixelsPerInch, DesignTextHeight);
    KUR_STARTUP_MARK("form: scaled to the screen");
}

void TForm1::Button1Click(TObject*) {
    const std::string PageText = IdHTTP1->Get(RatesPageUrl());
    const TRateSnapshot Rates = ExtractRates(PageText);
    Label1->SetCaption(Rates.DollarBuying);
    Label2->SetCaption(Rates.DollarSelling);
    Label3->SetCaption(Rates.EuroBuying);
    Label4->SetCaption(Rates.EuroSelling);
}

void TForm1::Timer1Timer(TObject* Sender) {
    Button1Click(Sender);
}

void TForm1::FormCreate(TObject* Sender) {
    KUR_STARTUP_MARK("form: creation event");
    Button1Click(Sender);
    KUR_STARTUP_MARK("first refresh");
}

void TForm1::Yenile1Click(TObject* Sender) {
    Button1Click(Sender);
}

void TForm1::Yardm1Click(TObject*) {
    ShowMessageBox(Ansi("Yardım"), Ansi(HelpText()));
}

void TForm1::Hakknda1Click(TObject*) {
    ShowMessageBox(Ansi("Hakkında"), Ansi(AboutText()));
}

void TForm1::k1Click(TObject*) {
    Close();
}

void TForm1::k2Click(TObject*) {
    Close();
}

void TForm1::CreateWindowFrame() {
    SetName("Form1");
    SetCaption("Kur");
    SetBorderStyle(TFormBorderStyle::Dialog);
    SetFont(WindowFont);
    SetLeft(FormLeft);
    SetTop(FormTop);
    SetClientWidth(FormClientWidth);
    SetClientHeight(FormClientHeight);
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
}

void TForm1::BeginFirstRefresh() {
    FirstRefreshClient = NewHttpClient();
    FirstRefreshClient->Begin(RatesPageUrl());
}

void TForm1::CreateHttpClient() {
    IdHTTP1 = FirstRefreshClient != nullptr ? std::move(FirstRefreshClient) : NewHttpClient();
}

void TForm1::CreateTablePictures() {
    // The market-rates panel first: the central bank's table is painted after it.
    Image4 = CreatePicture("Image4", "table", TableLeft, MarketTableTop, TableWidth, TableHeight);
    Image4->SetAutoSize(true);
    Image1 =
        CreatePicture("Image1", "table", TableLeft, CentralBankTableTop, TableWidth, TableHeight);
    Image1->SetAutoSize(true);
}

void TForm1::CreateValueFields() {
    Label1 = CreateValueField("Label1", BuyingColumn, DollarRow, "ABD Doları alış");
    Label2 = CreateValueField("Label2", SellingColumn, DollarRow, "ABD Doları satış");
    Label3 = CreateValueField("Label3", BuyingColumn, EuroRow, "Euro alış");
    Label4 = CreateValueField("Label4", SellingColumn, EuroRow, "Euro satış");
}

void TForm1::CreateTimer() {
    Timer1 = new TTimer(this);
    Timer1->SetName("Timer1");
    Timer1->SetInterval(RefreshInterval);
    Timer1->OnTimer = [this](TObject* Sender) { Timer1Timer(Sender); };
    Timer1->SetEnabled(true);
}

void TForm1::CreateCentralBankArrows() {
    Image2 =
        CreatePicture("Image2", "up", CentralBankUpLeft, CentralBankUpTop, MarkWidth, MarkHeight);
    Image3 = CreatePicture("Image3", "down", CentralBankDownLeft, CentralBankDownTop, WideMarkWidth,
                           MarkHeight);
}

void TForm1::CreateMarketPanel() {
    Label5 = CreateTitle("Label5", "Piyasa Kurları", TitleLeft, MarketTitleTop, MarketTitleWidth);
    Image5 = CreatePicture("Image5", "up", MarketMarkLeft, MarketUpTop, MarkWidth, MarkHeight);
    Image6 = CreatePicture("Image6", "flat", MarketMarkLeft, MarketFlatTop, MarkWidth, MarkHeight);
}

void TForm1::CreateCentralBankTitle() {
    Label6 = CreateTitle("Label6", "Merkez Bankası  Kurları", TitleLeft, CentralBankTitleTop,
                         CentralBankTitleWidth);
}

void TForm1::CreateButton() {
    Button1 = new TButton(this);
    Button1->SetName("Button1");
    Button1->SetVisible(false);
    Button1->SetParent(this);
    Button1->SetBounds(ButtonLeft, ButtonTop, ButtonWidth, ButtonHeight);
    Button1->SetCaption("+");
    Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
}

void TForm1::CreateTrayIcon() {
    TrayIcon1 = new TTrayIcon(this);
    KUR_STARTUP_MARK("tray: icon object");
    TrayIcon1->SetName("TrayIcon1");
    TrayIcon1->SetPopupMenuOn(imRightClickUp);
    TrayIcon1->SetRestoreOn(imDoubleClick);
    // Without a notification area this fails, and with it building the window.
    TrayIcon1->SetVisible(true);
    KUR_STARTUP_MARK("tray: icon asked to show (it shows once the window has painted)");
}

void TForm1::CreatePopupMenu() {
    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->SetName("PopupMenu1");
    Yenile1 = CreateMenuItem(PopupMenu1, "Yenile1", "Yenile", &TForm1::Yenile1Click);
    Yardm1 = CreateMenuItem(PopupMenu1, "Yardm1", "Yardım", &TForm1::Yardm1Click);
    Hakknda1 = CreateMenuItem(PopupMenu1, "Hakknda1", "Hakkında", &TForm1::Hakknda1Click);
    N1 = CreateMenuItem(PopupMenu1, "N1", "-", nullptr);
    k1 = CreateMenuItem(PopupMenu1, "k1", "Çıkış", &TForm1::k1Click);
    // One menu for the icon and for right-clicks in the window.
    TrayIcon1->SetPopupMenu(PopupMenu1);
    SetPopupMenu(PopupMenu1);
}

void TForm1::CreateMainMenu() {
    MainMenu1 = new TMainMenu(this);
    MainMenu1->SetName("MainMenu1");
    Seenekler1 = CreateMenuItem(MainMenu1, "Seenekler1", "Seçenekler", nullptr);
    // A blank entry that leaves a gap in the bar.
    N2 = CreateMenuItem(MainMenu1, "N2", std::string(27, ' ').c_str(), nullptr);
    k2 = CreateMenuItem(MainMenu1, "k2", "Çıkış", &TForm1::k2Click);
    SetMenu(MainMenu1);
}

TMenuItem* TForm1::CreateMenuItem(TMenu* Menu, const char* Name, const char* Caption,
                                  void (TForm1::*Handler)(TObject*)) {
    auto* Item = new TMenuItem(this);
    Item->SetName(Name);
    Item->SetCaption(Ansi(Caption));
    if (Handler != nullptr) {
        Item->OnClick = [this, Handler](TObject* Sender) { (this->*Handler)(Sender); };
    }
    Menu->Add(Item);
    return Item;
}

void TForm1::CreateStatusBar() {
    // Aligned to the bottom of the client area by itself; nothing ever writes to it.
    StatusBar1 = new TStatusBar(this);
    StatusBar1->SetName("StatusBar1");
    StatusBar1->SetParent(this);
}

TLabel* TForm1::CreateValueField(const char* Name, int Left, int Top, const char* Description) {
    auto* Label = new TLabel(this);
    Label->SetName(Name);
    Label->SetParent(this);
    Label->SetFont(ValueFont);
    Label->SetLeft(Left);
    Label->SetTop(Top);
    Label->SetCaption("0");
    // Assistive technology reads the field's meaning along with its figure.
    Label->SetAccessibleDescription(Description);
    return Label;
}

TImage* TForm1::CreatePicture(const char* Name, const char* Picture, int Left, int Top, int Width,
                              int Height) {
    auto* Image = new TImage(this);
    Image->SetName(Name);
    Image->SetParent(this);
    Image->SetBounds(Left, Top, Width, Height);
    Image->SetCenter(true);
    Image->LoadPicture(Picture);
    return Image;
}

TLabel* TForm1::CreateTitle(const char* Name, const char* Caption, int Left, int Top, int Width) {
    auto* Label = new TLabel(this);
    Label->SetName(Name);
    // Fixed before it takes a font, so that no font is loaded only to measure it: its face
    // is first needed when it is drawn, after the window maps.
    Label->SetAutoSize(false);
    Label->SetParent(this);
    Label->SetFont(TitleFont);
    Label->SetBounds(Left, Top, Width, TitleHeight);
    // Written here in UTF-8; kept, like every caption, as Windows-1254 bytes.
    Label->SetCaption(Utf8ToWindows1254(Caption));
    return Label;
}
