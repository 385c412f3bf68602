#include "framework/gtk_shell_app.h"

#include <glib-unix.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <csignal>

#include <nlohmann/json.hpp>

#include "common/linux/g_owned.h"
#include "framework/asset_scheme.h"
#include "framework/bridge_script.h"
#include "framework/page_bridge.h"
#include "framework/run_settings.h"

namespace corvel::shell {
namespace {

constexpr const char* BRIDGE_HANDLER = "corvel";
constexpr const char* DROPPED_CALL_ERROR = "the command ended without an answer";

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void post_to_loop(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), delete_posted);
}

// The page's promise for one call: answered at most once, always on the event
// loop (where the reply and its script context are used and released). A call
// dropped unanswered rejects the promise rather than leave it pending for ever.
class ReplySlot {
 public:
  ReplySlot(WebKitScriptMessageReply* reply, JSCContext* context)
      : target_(std::make_shared<Target>(
            Target{ReplyOwned{webkit_script_message_reply_ref(reply)}, g_object_owned_ref(context)})) {}
  ~ReplySlot() {
    if (!answered_.exchange(true)) finish(fail(DROPPED_CALL_ERROR));
  }
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  void answer(Result<std::string> result) {
    if (!answered_.exchange(true)) finish(std::move(result));
  }

 private:
  using ReplyOwned = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
  struct Target {
    ReplyOwned reply;
    GObjectOwned<JSCContext> context;
  };

  // The posted task holds the last reference: the reply goes with it, on the loop.
  void finish(Result<std::string> result) {
    post_to_loop([target = std::move(target_), result = std::move(result)] {
      if (result) {
        GObjectOwned<JSCValue> value{jsc_value_new_string(target->context.get(), result->c_str())};
        webkit_script_message_reply_return_value(target->reply.get(), value.get());
      } else {
        webkit_script_message_reply_return_error_message(target->reply.get(), result.error().message.c_str());
      }
    });
  }

  std::shared_ptr<Target> target_;
  std::atomic<bool> answered_{false};
};

// The bridge script with this run's settings written in.
std::string bridge_script() {
  std::string script = BRIDGE_SCRIPT;
  const std::string token = "\"@SITE_ORIGIN@\"";
  if (auto at = script.find(token); at != std::string::npos) {
    script.replace(at, token.size(), nlohmann::json(site_origin()).dump());
  }
  return script;
}

std::filesystem::path user_folder(const char* env_name, const char* home_relative) {
  const char* value = std::getenv(env_name);
  if (value != nullptr && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / home_relative;
}

}  // namespace

std::filesystem::path web_data_folder(const std::string& identifier) {
  return user_folder("XDG_DATA_HOME", ".local/share") / identifier;
}

GtkShellApp::GtkShellApp(ShellAppHooks hooks, AppContext context)
    : hooks_(std::move(hooks)), context_(std::move(context)) {}

GtkShellApp::~GtkShellApp() {
  if (sigterm_source_ != 0) g_source_remove(sigterm_source_);
  if (sigint_source_ != 0) g_source_remove(sigint_source_);
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

Result<void> GtkShellApp::open(bool start_hidden) {
  const WindowSettings& settings = context_.config.windows.front();

  std::string data_dir = web_data_folder(context_.config.identifier).string();
  std::string cache_dir = (user_folder("XDG_CACHE_HOME", ".cache") / context_.config.identifier).string();
  GObjectOwned<WebKitWebsiteDataManager> data{webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr)};
  GObjectOwned<WebKitWebContext> web_context{webkit_web_context_new_with_website_data_manager(data.get())};
  webkit_web_context_register_uri_scheme(web_context.get(), APP_SCHEME, serve_asset, this, nullptr);

  GObjectOwned<WebKitUserContentManager> content{webkit_user_content_manager_new()};
  std::string allowed = std::string(APP_ORIGIN) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  Owned<WebKitUserScript, webkit_user_script_unref> script{
      webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr)};
  webkit_user_content_manager_add_script(content.get(), script.get());
  g_signal_connect(content.get(), "script-message-with-reply-received::corvel", G_CALLBACK(on_page_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), BRIDGE_HANDLER,
                                                                         nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                       "user-content-manager", content.get(), nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(settings.width), static_cast<int>(settings.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(settings.min_width);
  hints.min_height = static_cast<int>(settings.min_height);
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_decorated(window_, settings.decorated);
  const WindowIcon& icon = context_.icon;
  Owned<GBytes, g_bytes_unref> pixels{g_bytes_new(icon.rgba.data(), icon.rgba.size())};
  GObjectOwned<GdkPixbuf> pixbuf{gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                           icon.width, icon.height, icon.width * 4)};
  gtk_window_set_icon(window_, pixbuf.get());
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<GtkShellApp*>(self);
                     app->window_ = nullptr;
                     app->view_ = nullptr;
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  sigterm_source_ = g_unix_signal_add(SIGTERM, on_exit_signal, this);
  sigint_source_ = g_unix_signal_add(SIGINT, on_exit_signal, this);

  webkit_web_view_load_uri(view_, app_page_uri(settings.page).c_str());
  if (!start_hidden) show_main_window();
  return {};
}

void GtkShellApp::show_main_window() {
  if (window_ == nullptr) return;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

void GtkShellApp::hide_main_window() {
  if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
}

int GtkShellApp::run() {
  if (!ending_) gtk_main();
  return exit_code_;
}

void GtkShellApp::quit(int exit_code) {
  std::weak_ptr<int> alive = alive_;
  post_to_loop([this, alive, exit_code] {
    if (alive.lock()) end_application(exit_code);
  });
}

void GtkShellApp::post(std::function<void()> task) { post_to_loop(std::move(task)); }

void GtkShellApp::end_application(int exit_code) {
  if (ending_) return;
  ending_ = true;
  exit_code_ = exit_code;
  if (hooks_.on_exit_requested) hooks_.on_exit_requested();
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkShellApp::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkShellApp*>(self);
  std::string path = asset_path_for_request(webkit_uri_scheme_request_get_path(request));
  const EmbeddedAsset* asset = find_asset(app->context_.assets, path);
  Result<std::string> body = asset != nullptr ? decompress_asset(*asset) : fail("Not found");
  std::string text = body ? std::move(*body) : body.error().message;
  if (body && path == "/index.html") text = with_run_settings(std::move(text));
  gsize length = text.size();
  Owned<GBytes, g_bytes_unref> bytes{g_bytes_new(text.data(), length)};
  GObjectOwned<GInputStream> stream{g_memory_input_stream_new_from_bytes(bytes.get())};
  GObjectOwned<WebKitURISchemeResponse> response{
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length))};
  const std::string type = body ? std::string(asset_content_type(path)) : std::string("text/plain");
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // The page's fetch reads the type from the header fields, not the response's MIME type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  if (!body) webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean GtkShellApp::on_page_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<GtkShellApp*>(self)->handle_page_message(value, reply);
  return TRUE;
}

void GtkShellApp::handle_page_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value));
  // Only the application's own pages are granted the commands.
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  if (uri == nullptr || !is_app_uri(uri) || !jsc_value_is_string(value)) {
    slot->answer(fail("invalid bridge message"));
    return;
  }
  Result<BridgeMessage> message = read_bridge_message(GCharOwned{jsc_value_to_string(value)}.get());
  if (!message) {
    slot->answer(std::unexpected(message.error()));
    return;
  }
  const auto& commands = context_.config.page_commands;
  bool known = std::find(commands.begin(), commands.end(), message->name) != commands.end();
  PageCall call{message->name, message->args_json,
                [slot](Result<std::string> result) { slot->answer(std::move(result)); }};
  if (!known || !hooks_.dispatch || !hooks_.dispatch(call)) {
    slot->answer(fail(unknown_command_error(message->name)));
  }
}

gboolean GtkShellApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  // The view shows the application's own pages only; links go to the browser
  // through open_link.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && is_app_uri(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkShellApp::on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);  // closing only hides; the page and its poll live on
  return TRUE;
}

gboolean GtkShellApp::on_exit_signal(gpointer self) {
  static_cast<GtkShellApp*>(self)->end_application(0);
  return G_SOURCE_CONTINUE;
}

Result<std::unique_ptr<ShellApp>> ShellApp::create(ShellAppHooks hooks, bool start_hidden) {
  // The process locale stays "C": setlocale is not safe while other threads
  // run, and numbers in text must keep their points.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  auto context = build_app_context(embedded_assets());
  if (!context) return std::unexpected(context.error());
  auto app = std::make_unique<GtkShellApp>(std::move(hooks), std::move(*context));
  if (auto opened = app->open(start_hidden); !opened) return std::unexpected(opened.error());
  return std::unique_ptr<ShellApp>(std::move(app));
}

}  // namespace corvel::shell
