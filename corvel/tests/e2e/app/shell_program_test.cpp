// The built shell program as a person uses it: started from the build's
// program folder with the real engine beside it, on a private desktop, in a
// private process namespace (it ends every engine of the user at start).
// What its window shows is read from the screen and the clipboard; a real
// Chromium viewer joins through the test signaling service.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "browser_viewers.h"
#include "browser_viewer_session.h"
#include "engine/identity.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "test/files.h"
#include "viewer_join.h"
#include "viewer_world.h"

namespace corvel::shell {
namespace {

using namespace std::chrono_literals;

// Pixels of the status dot's two states in a screenshot.
struct Screen {
  std::filesystem::path file;
  std::size_t ready_dots = 0;  // .dot.ready #eab308
  std::size_t live_dots = 0;  // .dot.live #16a34a
};

bool near(const guint8* p, int rgb) {
  const int want[3] = {(rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(p[i] - want[i]) > 12) return false;
  }
  return true;
}

// The whole desktop as a PNG file, with the dot's pixels counted.
std::optional<Screen> take_screenshot(GdkDisplay* display, const std::filesystem::path& file) {
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (shot == nullptr) return std::nullopt;
  Screen screen;
  screen.file = file;
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const guint8* pixels = gdk_pixbuf_read_pixels(shot);
  for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
      const guint8* p = pixels + y * stride + x * channels;
      if (near(p, 0xeab308)) ++screen.ready_dots;
      if (near(p, 0x16a34a)) ++screen.live_dots;
    }
  }
  const bool saved = gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  if (!saved) return std::nullopt;
  return screen;
}

// The last screenshot, kept for a person to look at when the test ends; put
// in place whole, so a parallel run's copy never mixes with it.
struct KeptArtefact {
  std::filesystem::path shot;
  std::filesystem::path path;
  KeptArtefact(std::filesystem::path from, std::filesystem::path to)
      : shot(std::move(from)), path(std::move(to)) {}
  KeptArtefact(const KeptArtefact&) = delete;
  KeptArtefact& operator=(const KeptArtefact&) = delete;
  ~KeptArtefact() {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const auto part = path.string() + "." + std::to_string(::getpid());
    if (std::filesystem::copy_file(shot, part, std::filesystem::copy_options::overwrite_existing, ec)) {
      std::filesystem::rename(part, path, ec);
    }
  }
};

std::string run_text(const std::string& program, const std::vector<std::string>& args) {
  auto result = run_captured(program, args);
  return result ? result->out : "";
}

// The window "main" of the shell, mapped on the desktop; empty when none is.
std::string shell_window() {
  const std::string found = run_text("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^Corvel$"});
  return found.substr(0, found.find('\n'));
}

// Presses keys in the window, as a person does; answers the clipboard after.
std::string press_then_paste(const std::string& window, const std::vector<std::string>& keys) {
  (void)run_captured("/usr/bin/xdotool", {"windowfocus", "--sync", window});
  std::vector<std::string> args = {"key", "--delay", "100"};
  args.insert(args.end(), keys.begin(), keys.end());
  (void)run_captured("/usr/bin/xdotool", args);
  std::this_thread::sleep_for(500ms);
  return run_text("/usr/bin/timeout", {"5", "/usr/bin/xclip", "-o", "-selection", "clipboard"});
}

TEST(ShellProgram, ShowsItsEnginesIdentityAndAConnectedViewer) {
  ASSERT_TRUE(std::filesystem::exists(e2e::browser_harness() / "node_modules/playwright-core"))
      << "scripts/install-deps test installs the browser harness";
  test::ViewerWorld world;
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  const std::filesystem::path shell = CORVEL_SHELL_BINARY;
  const std::filesystem::path engine = shell.parent_path() / "corvel-host";
  ASSERT_TRUE(std::filesystem::exists(engine)) << "the build puts the engine beside the shell";

  auto program =
      Child::start("/usr/bin/unshare", {"--pid", "--fork", "--kill-child", "--mount-proc", shell.string()});
  ASSERT_TRUE(program.has_value()) << program.error().message;
  ASSERT_TRUE(gdk_init_check(nullptr, nullptr));
  GdkDisplay* display = gdk_display_open(world.desktop.display().c_str());
  ASSERT_NE(display, nullptr);
  std::string window;
  ASSERT_TRUE(test::eventually([&] { return !(window = shell_window()).empty(); }, 60s));

  // The QR code on the screen reads back as the engine's connect link.
  // Screenshots are read back from the test's own folder: another run of this
  // test may be writing the artefact at the same time.
  const auto shot_file = world.folder.path() / "shell-program.png";
  const KeptArtefact artefact(shot_file, std::filesystem::path(CORVEL_TEST_ARTEFACTS) / "shell-program.png");
  std::string decoded;
  std::optional<Screen> screen;
  const bool read_qr = test::eventually(
      [&] {
        screen = take_screenshot(display, shot_file);
        decoded = screen ? run_text("/usr/bin/zbarimg", {"--raw", "-q", shot_file.string()}) : "";
        return !decoded.empty();
      },
      60s);
  // The engine's own view of the identity, beside the running one.
  auto identity = parse_identity(run_text(engine.string(), {"--print-identity"}));
  ASSERT_TRUE(identity.has_value()) << identity.error().message;
  ASSERT_TRUE(read_qr) << artefact.path;
  EXPECT_EQ(decoded, identity->link + "\n");
  ASSERT_TRUE(screen);
  EXPECT_GT(screen->ready_dots, 20U) << "the status dot shows ready: " << artefact.path;
  EXPECT_EQ(screen->live_dots, 0U) << artefact.path;

  // The address and the password, as the page's Copy buttons hand them over
  // (after the two switches: Copy address, then Show, then Copy password).
  EXPECT_EQ(press_then_paste(window, {"Tab", "Tab", "Tab", "space"}), identity->display_id);
  EXPECT_EQ(press_then_paste(window, {"Tab", "Tab", "space"}), identity->password);

  // The status dot shows only the one state, live or ready, within `limit`.
  const auto dot_shows = [&](bool live, std::chrono::seconds limit) {
    return test::eventually(
        [&] {
          screen = take_screenshot(display, shot_file);
          if (!screen) return false;
          return live ? screen->live_dots > 20 && screen->ready_dots == 0
                      : screen->ready_dots > 20 && screen->live_dots == 0;
        },
        limit);
  };
  // A viewer proves the password: within a poll or two the dot turns live.
  e2e::BrowserViewers browsers;
  const std::string joined =
      e2e::join_viewer(world.service, browsers, identity->host_id, identity->password, "shell-viewer");
  ASSERT_EQ(joined, "") << corvel::test::read_file(world.log_path());
  EXPECT_TRUE(dot_shows(true, 15s)) << artefact.path;
  // The viewer leaves: back to ready.
  EXPECT_TRUE(browsers.call({{"op", "close"}, {"id", "shell-viewer"}}).value("ok", false));
  EXPECT_TRUE(dot_shows(false, 60s)) << artefact.path;
  gdk_display_close(display);
  (void)(*program)->terminate();
  EXPECT_TRUE((*program)->wait_for_exit(20000));
}

}  // namespace
}  // namespace corvel::shell
