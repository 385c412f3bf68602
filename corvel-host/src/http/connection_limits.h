// How many connections the local server keeps open: per client address and
// in all. A connection beyond either bound is closed as soon as it is
// accepted, so one address cannot take every descriptor or worker.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvel {

inline constexpr std::size_t CONNECTIONS_PER_ADDRESS = 16;
inline constexpr std::size_t CONNECTIONS_IN_ALL = 256;

class ConnectionLimits {
  struct Counts;

 public:
  // Held for as long as one admitted connection is open.
  class Slot {
   public:
    Slot(std::shared_ptr<Counts> counts, std::string address);
    ~Slot();
    Slot(Slot&& other) noexcept = default;
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    std::shared_ptr<Counts> counts_;
    std::string address_;
  };

  ConnectionLimits(std::size_t per_address, std::size_t in_all);

  // A slot for one more connection from `address`, or none when a bound is reached.
  std::optional<Slot> admit(const std::string& address);

 private:
  struct Counts {
    std::mutex mutex;
    std::map<std::string, std::size_t> per_address;
    std::size_t in_all = 0;
  };
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
  std::size_t per_address_limit_;
  std::size_t in_all_limit_;
};

}  // namespace corvel
