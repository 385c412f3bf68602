// The CLIPBOARD selection through GTK: the event loop serves the text to
// whoever asks for it.
#include <gtk/gtk.h>

#include "platform/clipboard_writer.h"

namespace corvel::shell {
namespace {

class GtkClipboardWriter final : public ClipboardWriter {
 public:
  bool try_open() override {
    clipboard_ = nullptr;
    if (gdk_display_get_default() == nullptr) return false;
    clipboard_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    return clipboard_ != nullptr;
  }

  void close() override { clipboard_ = nullptr; }

  Result<void> write_text(std::string_view utf8) override {
    if (clipboard_ == nullptr) return fail("clipboard not open");
    if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return fail("not UTF-8");
    gtk_clipboard_set_text(clipboard_, utf8.data(), static_cast<gint>(utf8.size()));
    return {};
  }

 private:
  GtkClipboard* clipboard_ = nullptr;  // owned by GTK
};

}  // namespace

std::unique_ptr<ClipboardWriter> ClipboardWriter::create() { return std::make_unique<GtkClipboardWriter>(); }

}  // namespace corvel::shell
