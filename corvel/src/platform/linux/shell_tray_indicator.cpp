// The tray as the shared AppIndicator core. The indicator reports no left
// clicks (they open the menu, whose first item opens the window); its
// secondary activation, the middle button, runs the activation item.
#include <optional>

#include "common/linux/indicator_tray.h"
#include "platform/shell_tray.h"

namespace corvel::shell {
namespace {

class IndicatorShellTray final : public ShellTray {
 public:
  explicit IndicatorShellTray(std::function<void(const std::string&)> on_item)
      : on_item_(std::move(on_item)) {}

  Result<void> build(const TraySpec& spec) {
    std::vector<TrayMenuEntry> items;
    std::optional<std::size_t> activate_index;
    for (const TrayItem& item : spec.items) {
      if (item.id == spec.activate_item) activate_index = items.size();
      items.push_back(TrayMenuEntry{TrayMenuEntry::Kind::Item, item.text, true, false});
      ids_.push_back(item.id);
    }
    auto built = tray_.set_menu(items, [this](std::size_t index) { on_item_(ids_[index]); });
    if (!built) return built;
    if (!spec.png_image.empty()) {
      if (auto icon = tray_.set_icon_png(spec.png_image); !icon) return icon;
    }
    return tray_.show(spec.id, spec.tooltip, activate_index);
  }

 private:
  std::function<void(const std::string&)> on_item_;
  std::vector<std::string> ids_;
  IndicatorTray tray_;  // first to go: its menu reports through ids_ and on_item_
};

}  // namespace

Result<std::unique_ptr<ShellTray>> ShellTray::create(const TraySpec& spec,
                                                     std::function<void(const std::string&)> on_item) {
  auto tray = std::make_unique<IndicatorShellTray>(std::move(on_item));
  if (auto built = tray->build(spec); !built) return std::unexpected(built.error());
  return std::unique_ptr<ShellTray>(std::move(tray));
}

}  // namespace corvel::shell
