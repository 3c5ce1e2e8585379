#include "Unit1.h"

#include "RatesPageUrl.h"
#include "rates.h"

namespace {

// Where the window stands and how large its client area is, in pixels.
constexpr int FormLeft = 814;
constexpr int FormTop = 149;
constexpr int FormClientWidth = 201;
constexpr int FormClientHeight = 218;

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

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
    CreateWindowFrame();
    CreateHttpClient();
    CreateValueFields();
    CreateTimer();
    CreateButton();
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
    Button1Click(Sender);
}

void TForm1::CreateWindowFrame() {
    SetName("Form1");
    SetCaption("Kur");
    SetLeft(FormLeft);
    SetTop(FormTop);
    SetClientWidth(FormClientWidth);
    SetClientHeight(FormClientHeight);
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
}

void TForm1::CreateHttpClient() {
    IdHTTP1 = std::make_unique<TIdHTTP>();
    IdHTTP1->Request.Accept = "text/html, */*";
    IdHTTP1->Request.UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
    IdHTTP1->Request.ContentLength = 0;
    IdHTTP1->Request.ContentRangeStart = 0;
    IdHTTP1->Request.ContentRangeEnd = 0;
    IdHTTP1->Request.ProxyPort = 0;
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

void TForm1::CreateButton() {
    Button1 = new TButton(this);
    Button1->SetName("Button1");
    Button1->SetVisible(false);
    Button1->SetParent(this);
    Button1->SetBounds(ButtonLeft, ButtonTop, ButtonWidth, ButtonHeight);
    Button1->SetCaption("+");
    Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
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
