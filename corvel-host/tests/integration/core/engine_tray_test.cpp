#include "core/engine_tray.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/thread_stop.h"
#include "support/xvfb.h"

namespace corvel {
namespace {

// The menu widgets of the real tray, found as a user's pointer would.
GtkWidget* menu_item_labelled(const std::string& label) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w != nullptr && found == nullptr; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child == nullptr || !GTK_IS_MENU(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i != nullptr; i = i->next) {
      const char* text =
          GTK_IS_MENU_ITEM(i->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)) : nullptr;
      if (text != nullptr && label == text) found = GTK_WIDGET(i->data);
    }
    g_list_free(items);
  }
  g_list_free(windows);
  return found;
}

// Clicks one item per main-loop turn, as separate user clicks would arrive.
struct Clicks {
  std::vector<std::string> labels;
  std::size_t next = 0;
  std::vector<std::string> missing;
};

gboolean click_next(gpointer data) {
  auto* clicks = static_cast<Clicks*>(data);
  if (clicks->next >= clicks->labels.size()) return G_SOURCE_REMOVE;
  const std::string& label = clicks->labels[clicks->next++];
  if (GtkWidget* item = menu_item_labelled(label)) {
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
  } else {
    clicks->missing.push_back(label);
  }
  return G_SOURCE_CONTINUE;
}

// Actions that do nothing, for tests of the loop alone.
TrayActions inert_actions() {
  return TrayActions{
      .format_display_id = [](std::string_view id) { return std::string(id); },
      .connect_link = [](std::string_view id) { return std::string(id); },
      .rotate_password = [](SharedConfig&) {},
      .autostart_enabled = [] { return false; },
      .update_run_value = [](bool) -> Result<void> { return {}; },
      .copy_text = [](std::string_view) {},
  };
}

TEST(EngineTray, RunsOnGtkUntilQuit) {
  test::Xvfb x(false, 640, 480);
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

  Config c;
  c.host_id = "ABCDEFGHJKM";
  c.password = "12345678";
  SharedConfig config(c);
  bool run_value = false;
  std::vector<std::string> copied;
  TrayActions actions{
      .format_display_id = [](std::string_view id) { return std::string(id.substr(0, 3)) + "-rest"; },
      .connect_link = [](std::string_view id) { return "link#" + std::string(id); },
      .rotate_password = [](SharedConfig& s) { s.with([](Config& v) { v.password = "55555555"; }); },
      .autostart_enabled = [&] { return run_value; },
      .update_run_value = [](bool) -> Result<void> { return fail("access denied"); },
      .copy_text = [&](std::string_view text) { copied.emplace_back(text); },
  };

  auto tray = TrayIcon::create();
  ASSERT_TRUE(tray.has_value()) << tray.error().message;
  TrayMenu menu(config, actions);
  auto ids = show_tray_menu(**tray, menu);
  ASSERT_EQ(ids.size(), 10U);

  Clicks clicks{{"ID:  ABC-rest", "Rotate password", "Copy password", "Start with Windows",
                 "Quit Corvel (stop sharing)"},
                0,
                {}};
  g_timeout_add(20, &click_next, &clicks);
  ExitRequest exit;
  run_tray_loop(**tray, menu, ids, exit);  // returns only after Quit

  EXPECT_TRUE(clicks.missing.empty()) << clicks.missing.front();
  EXPECT_EQ(clicks.next, clicks.labels.size());
  EXPECT_NE(menu_item_labelled("Password:  55555555"), nullptr);
  EXPECT_EQ(copied, std::vector<std::string>{"55555555"});
  // The write failed: the check mark GTK toggled by itself is put back.
  GtkWidget* autostart = menu_item_labelled("Start with Windows");
  ASSERT_NE(autostart, nullptr);
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(autostart)));
  while (g_source_remove_by_user_data(&clicks)) {
  }
}

// A request from another thread (a termination signal) ends the loop as
// Quit does, whether it comes before the loop runs or while it waits.
TEST(EngineTray, ExitRequestFromAnotherThreadEndsTheLoop) {
  test::Xvfb x(false, 640, 480);
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  SharedConfig config;
  TrayActions actions = inert_actions();
  for (bool before_the_loop : {true, false}) {
    SCOPED_TRACE(before_the_loop ? "before the loop" : "while it waits");
    ExitRequest exit;
    std::thread requester;
    if (before_the_loop) {
      exit.request();
    } else {
      requester = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        exit.request();
      });
    }
    run_engine_tray(config, actions, exit);  // returns only after the request
    if (requester.joinable()) requester.join();
  }
}

TEST(EngineTray, WithoutADesktopTheMainRoutineStopsWithTray) {
  setenv("DISPLAY", ":65000", 1);  // no server there
  SharedConfig config;
  TrayActions actions = inert_actions();
  testing::internal::CaptureStderr();
  ExitRequest exit;
  int code = run_main_routine([&] {
    run_engine_tray(config, actions, exit);
    return 0;
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(err.rfind("tray: ", 0), 0U) << err;
}

}  // namespace
}  // namespace corvel
