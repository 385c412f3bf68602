#include "framework/app_context.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pthread.h>

#include <exception>
#include <optional>

#include "assets/icon_files.h"
#include "common/linux/g_owned.h"

namespace corvel::shell {
namespace {

constexpr std::size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;
constexpr const char* CONTEXT_THREAD_NAME = "app-context";

struct Construction {
  std::span<const EmbeddedAsset> assets;
  std::optional<Result<AppContext>> result;
};

Result<AppContext> construct(std::span<const EmbeddedAsset> assets) {
  AppContext context;
  context.config = build_shell_config();
  context.package = build_package_info(context.config);
  context.assets = assets;
  auto icon = default_window_icon();
  if (!icon) return std::unexpected(icon.error());
  context.icon = std::move(*icon);
  return context;
}

void* construct_on_thread(void* arg) {
  auto* job = static_cast<Construction*>(arg);
  pthread_setname_np(pthread_self(), CONTEXT_THREAD_NAME);
  try {
    job->result = construct(job->assets);
  } catch (const std::exception& e) {
    job->result = fail(std::string("the application context failed during creation: ") + e.what());
  }
  return nullptr;
}

}  // namespace

Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets) {
  Construction job{assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_STACK_BYTES);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, construct_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result) return fail("the application context failed during creation");
  if (!*job.result) {
    return fail("the application context failed during creation: " + job.result->error().message);
  }
  return std::move(**job.result);
}

Result<WindowIcon> default_window_icon() {
  const EmbeddedAsset& png = icon_files().front();
  GError* raw_error = nullptr;
  GObjectOwned<GdkPixbufLoader> loader{gdk_pixbuf_loader_new_with_type("png", &raw_error)};
  if (loader != nullptr) {
    gdk_pixbuf_loader_write(loader.get(), png.data.data(), png.data.size(), &raw_error);
    gdk_pixbuf_loader_close(loader.get(), raw_error != nullptr ? nullptr : &raw_error);
  }
  GErrorOwned error{raw_error};
  GdkPixbuf* pixbuf =
      error == nullptr ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;  // the loader's
  WindowIcon icon;
  if (pixbuf != nullptr && gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_n_channels(pixbuf) == 4) {
    icon.width = gdk_pixbuf_get_width(pixbuf);
    icon.height = gdk_pixbuf_get_height(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < icon.height; ++y) {
      const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      icon.rgba.insert(icon.rgba.end(), row, row + icon.width * 4);
    }
  }
  if (icon.rgba.empty())
    return fail(std::string("window icon: ") + (error != nullptr ? error->message : "not an RGBA image"));
  return icon;
}

}  // namespace corvel::shell
