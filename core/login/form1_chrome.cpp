// The login window's chrome: the links and the pages they open, the links'
// looks under the mouse, and the toggle between the detailed and the compact
// view.
#include <initializer_list>
#include <string>

#include "login/form1.h"
#include "state/registry.h"

namespace landu {
namespace {

constexpr char kDetailedCaption[] = "精简界面∧";  // Label6 in the detailed view
constexpr char kCompactCaption[] = "详细界面∨";   // Label6 in the compact view

std::string PageAt(const std::string& host, const std::string& page) {
  return "http://" + host + "/" + page;
}

}  // namespace

// --- Links -------------------------------------------------------------------

void Form1Presenter::OnRegisterClicked() {
  app_.ports().shell->Open(PageAt(app_.profile().auth_host, "register.asp"));
}

void Form1Presenter::OnAccountClicked() {
  app_.ports().shell->Open(PageAt(app_.profile().auth_host, "login.asp"));
}

// Customer service lives on the backup server's own web port.
void Form1Presenter::OnServiceClicked() {
  app_.ports().shell->Open(PageAt(app_.profile().backup_host + ":99", ""));
}

void Form1Presenter::OnHelpClicked() {
  app_.ports().shell->OpenWithExplorer(PageAt(app_.profile().web_host, "help.asp"));
}

void Form1Presenter::OnLogoClicked() {
  app_.ports().shell->OpenWithExplorer(PageAt(app_.profile().web_host, ""));
}

// --- Looks under the mouse -----------------------------------------------------

bool Form1Presenter::SetLooks(std::initializer_list<Look> looks) {
  bool changed = false;
  for (const Look& look : looks) {
    bool& flag = state_.*look.first;
    if (flag == look.second) continue;
    flag = look.second;
    changed = true;
  }
  return changed;
}

// The mouse moves often: the window is drawn again only when a look changes.
void Form1Presenter::ShowLooks(std::initializer_list<Look> looks) {
  if (SetLooks(looks)) Render();
}

bool Form1Presenter::SetPlainLinks() {
  return SetLooks({{&Form1State::label1_hover, false},
                   {&Form1State::label7_hover, false},
                   {&Form1State::label8_hover, false},
                   {&Form1State::label4_hover, false},
                   {&Form1State::label6_underline, false}});
}

// A link sets only the looks named for it (Label1 is cleared by Label7 and
// Label8); whatever stays lit is cleared when the mouse reaches the background.
void Form1Presenter::OnMouseOverRegisterLink() {
  ShowLooks({{&Form1State::label1_hover, true}, {&Form1State::label7_hover, false}});
}

void Form1Presenter::OnMouseOverAccountLink() {
  ShowLooks({{&Form1State::label7_hover, true}, {&Form1State::label1_hover, false}});
}

void Form1Presenter::OnMouseOverServiceLink() {
  ShowLooks({{&Form1State::label8_hover, true}, {&Form1State::label1_hover, false}});
}

void Form1Presenter::OnMouseOverSelfTestLink() { ShowLooks({{&Form1State::label4_hover, true}}); }

void Form1Presenter::OnMouseOverViewToggle() { ShowLooks({{&Form1State::label6_underline, true}}); }

// --- View toggle -----------------------------------------------------------------

// The view shown decides, not the saved "advance": the window always opens
// detailed. The window lays itself out again when `compact` changes.
void Form1Presenter::OnViewToggleClicked() {
  const bool to_compact = !state_.compact;
  state_.compact = to_compact;
  app_.registry().WriteDword(kSettingsKey, "advance", to_compact ? 0 : 1);
  state_.toggle_caption = to_compact ? kCompactCaption : kDetailedCaption;
  Render();
}

}  // namespace landu
