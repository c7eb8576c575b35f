#pragma once
// The main window: shown (built anew when closed) from the tray, a second launch, a sign-in link,
// or another window's page that sends the user to one of its views.
namespace vistrel {

class Shell;

void show_main_window(Shell& shell);

}  // namespace vistrel
