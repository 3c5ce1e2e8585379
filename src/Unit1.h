#pragma once

#include <memory>

#include "components/Button.h"
#include "components/Form.h"
#include "components/Image.h"
#include "components/Label.h"
#include "components/Menu.h"
#include "components/StatusBar.h"
#include "components/Timer.h"
#include "components/TrayIcon.h"
#include "fetch/FetchClient.h"

// The main window: the four value fields of the central bank's dollar and euro rates,
// refreshed from the rates page at creation and at every tick of Timer1.
class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* Owner);

    // The form's components, in declared order. The form owns them all:
    // IdHTTP1 is not a component, so the form holds it directly; its fetches run in a
    // helper process (FetchClient.h).
    std::unique_ptr<TFetchClient> IdHTTP1;
    TButton* Button1 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TImage* Image1 = nullptr;
    TTimer* Timer1 = nullptr;
    TImage* Image2 = nullptr;
    TImage* Image3 = nullptr;
    TLabel* Label5 = nullptr;
    TImage* Image4 = nullptr;
    TTrayIcon* TrayIcon1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* Yenile1 = nullptr;
    TMenuItem* Yardm1 = nullptr;
    TMenuItem* Hakknda1 = nullptr;
    TMenuItem* N1 = nullptr;
    TMenuItem* k1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* Seenekler1 = nullptr;
    TMenuItem* N2 = nullptr;
    TMenuItem* k2 = nullptr;
    TImage* Image5 = nullptr;
    TImage* Image6 = nullptr;
    TLabel* Label6 = nullptr;

    void Button1Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void FormCreate(TObject* Sender);
    // The menus' commands: refresh now, help, about, and leaving the program.
    void Yenile1Click(TObject* Sender);
    void Yardm1Click(TObject* Sender);
    void Hakknda1Click(TObject* Sender);
    void k1Click(TObject* Sender);
    void k2Click(TObject* Sender);

    static constexpr int RefreshInterval = 20000;  // ms

    // Starts the fetch of the first refresh before the form is made, so that its helper and
    // its exchange run while Qt connects to the display and the window is built; the form's client
    // is then that one, and FormCreate's refresh takes its answer (or its failure) where it would
    // have fetched.
    static void BeginFirstRefresh();

private:
    // The window's contents, one group of components per helper, in creation order.
    // Controls are painted in that order too, so a later one lies over an earlier one.
    void CreateWindowFrame();
    void CreateHttpClient();
    void CreateTablePictures();
    void CreateValueFields();
    void CreateTimer();
    void CreateCentralBankArrows();
    void CreateMarketPanel();
    void CreateCentralBankTitle();
    void CreateButton();
    void CreateTrayIcon();
    void CreatePopupMenu();
    void CreateStatusBar();
    void CreateMainMenu();

    TLabel* CreateValueField(const char* Name, int Left, int Top, const char* Description);
    TImage* CreatePicture(const char* Name, const char* Picture, int Left, int Top, int Width,
                          int Height);
    TLabel* CreateTitle(const char* Name, const char* Caption, int Left, int Top, int Width);
    TMenuItem* CreateMenuItem(TMenu* Menu, const char* Name, const char* Caption,
                              void (TForm1::*Handler)(TObject*));
};

extern TForm1* Form1;
