// The WebKitGTK application behind ShellApp; tests reach its window and web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>

#include "framework/app_context.h"
#include "framework/shell_app.h"

namespace corvel::shell {

class GtkShellApp final : public ShellApp {
 public:
  GtkShellApp(ShellAppHooks hooks, AppContext context);
  ~GtkShellApp() override;
  GtkShellApp(const GtkShellApp&) = delete;
  GtkShellApp& operator=(const GtkShellApp&) = delete;

  // Builds the window and starts loading the page.
  Result<void> open(bool start_hidden);

  void show_main_window() override;
  void hide_main_window() override;
  int run() override;
  void quit(int exit_code) override;
  void post(std::function<void()> task) override;

  GtkWindow* window() const { return window_; }  // null once the application has ended
  WebKitWebView* web_view() const { return view_; }
  const AppContext& context() const { return context_; }

 private:
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_page_message(WebKitUserContentManager* manager, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_exit_signal(gpointer self);
  void handle_page_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void end_application(int exit_code);

  ShellAppHooks hooks_;
  AppContext context_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool ending_ = false;
  int exit_code_ = 0;
  guint sigterm_source_ = 0;
  guint sigint_source_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted tasks check it
};

// Where the web view keeps the page's local storage between runs:
// $XDG_DATA_HOME (else ~/.local/share) / the application identifier.
std::filesystem::path web_data_folder(const std::string& identifier);

}  // namespace corvel::shell
