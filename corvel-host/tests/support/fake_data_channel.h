// A data channel for channel-logic tests: it records what was sent, and the
// test sets its buffered amount, when sends start failing and when the
// connection is gone. Safe to use from several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "viewer/channels/data_channel.h"

namespace corvel::test {

class FakeDataChannel final : public DataChannel {
 public:
  using Message = std::variant<std::string, std::vector<std::uint8_t>>;

  bool send_text(std::string_view text) override { return record(Message(std::string(text))); }
  bool send_bytes(std::span<const std::uint8_t> bytes) override {
    return record(Message(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  }
  std::uint64_t buffered_amount() override { return buffered.load(); }
  bool gone() override { return is_gone.load(); }

  // Every message accepted so far, in order.
  std::vector<Message> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& m : sent())
      if (const auto* s = std::get_if<std::string>(&m)) out.push_back(*s);
    return out;
  }
  std::vector<std::vector<std::uint8_t>> binaries() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& m : sent())
      if (const auto* b = std::get_if<std::vector<std::uint8_t>>(&m)) out.push_back(*b);
    return out;
  }

  std::atomic<std::uint64_t> buffered{0};
  std::atomic<bool> is_gone{false};
  // Sends accepted before every later one is refused; negative: no limit.
  std::atomic<long> accept_remaining{-1};

 private:
  bool record(Message m) {
    if (is_gone.load()) return false;
    long left = accept_remaining.load();
    if (left == 0) return false;
    if (left > 0) accept_remaining.store(left - 1);
    std::lock_guard lock(mutex_);
    sent_.push_back(std::move(m));
    return true;
  }

  mutable std::mutex mutex_;
  std::vector<Message> sent_;
};

}  // namespace corvel::test
