// The guard as a named mutex of the session (who is first; the system drops
// it with its holder, so it never goes stale) and a named pipe that carries a
// later start's arguments to the first start.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "common/windows/system_message.h"
#include "common/windows/wide_text.h"
#include "platform/second_start_message.h"
#include "platform/single_instance.h"

namespace corvel::shell {
namespace {

constexpr int HAND_OVER_TRIES = 100;  // 10 ms apart: the first start may still be setting up
constexpr DWORD READ_TIMEOUT_MS = 2000;

Error last_error(const char* call) {
  return Error{std::string(call) + ": " + system_message(GetLastError())};
}

// A pipe of this session only: another user's session has pipes of its own names.
std::wstring pipe_name(const std::string& key) {
  DWORD session = 0;
  (void)ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\" + to_wide(key) + L"-" + std::to_wstring(session);
}

bool write_all(HANDLE pipe, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    DWORD wrote = 0;
    if (!WriteFile(pipe, data.data() + sent, static_cast<DWORD>(data.size() - sent), &wrote, nullptr))
      return false;
    sent += wrote;
  }
  return true;
}

bool hand_over(const std::wstring& name, const SecondStart& start) {
  for (int attempt = 0; attempt < HAND_OVER_TRIES; ++attempt) {
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      const bool sent = write_all(pipe, encode_second_start(start));
      CloseHandle(pipe);
      return sent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits for `overlapped` to finish within `timeout_ms`, or cancels it; the bytes moved.
std::optional<DWORD> finish(HANDLE pipe, OVERLAPPED& overlapped, DWORD timeout_ms) {
  if (WaitForSingleObject(overlapped.hEvent, timeout_ms) != WAIT_OBJECT_0) {
    CancelIo(pipe);
    DWORD ignored = 0;
    (void)GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
    return std::nullopt;
  }
  DWORD moved = 0;
  if (!GetOverlappedResult(pipe, &overlapped, &moved, FALSE)) return std::nullopt;
  return moved;
}

// One later start's message, read to its end (bounded in size and time).
std::string read_message(HANDLE pipe, HANDLE event) {
  std::string message;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(READ_TIMEOUT_MS);
  while (message.size() < MAX_SECOND_START_MESSAGE) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) break;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) break;  // the writer has closed: the end
      std::optional<DWORD> moved = finish(pipe, overlapped, static_cast<DWORD>(left));
      if (!moved) break;
      got = *moved;
    }
    if (got == 0) break;
    message.append(buffer, got);
  }
  return message;
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_;
};

class WindowsSingleInstance final : public SingleInstance {
 public:
  WindowsSingleInstance(HANDLE mutex, HANDLE pipe, HANDLE stop, HANDLE io)
      : mutex_(mutex), pipe_(pipe), stop_(stop), io_(io) {}

  ~WindowsSingleInstance() override {
    SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
  }

  void listen(std::function<void(SecondStart)> on_second_start) override {
    thread_ = std::thread([this, on_second_start = std::move(on_second_start)] {
      while (wait_for_client()) {
        std::string message = read_message(pipe_.get(), io_.get());
        DisconnectNamedPipe(pipe_.get());
        on_second_start(decode_second_start(message));
      }
    });
  }

 private:
  // False once the guard is ending (or the pipe broke).
  bool wait_for_client() {
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_.get();
    if (ConnectNamedPipe(pipe_.get(), &overlapped)) return true;
    const DWORD code = GetLastError();
    // A client may connect, write and close before the server asks: its bytes wait to be read.
    if (code == ERROR_PIPE_CONNECTED || code == ERROR_NO_DATA) return true;
    if (code != ERROR_IO_PENDING) return false;
    const HANDLE events[2] = {stop_.get(), io_.get()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
      CancelIo(pipe_.get());
      DWORD ignored = 0;
      (void)GetOverlappedResult(pipe_.get(), &overlapped, &ignored, TRUE);
      return false;
    }
    DWORD ignored = 0;
    return GetOverlappedResult(pipe_.get(), &overlapped, &ignored, FALSE) != FALSE;
  }

  Handle mutex_;
  Handle pipe_;
  Handle stop_;
  Handle io_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::string& key,
                                                                const SecondStart& start) {
  const std::wstring mutex_name = L"Local\\" + to_wide(key);
  Handle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  if (!mutex.valid()) return std::unexpected(last_error("CreateMutexW"));
  const bool taken = GetLastError() == ERROR_ALREADY_EXISTS;
  const std::wstring name = pipe_name(key);
  if (taken) {
    (void)hand_over(name, start);
    return std::unique_ptr<SingleInstance>();
  }
  // The first instance of the name: a pipe someone else made first is refused.
  HANDLE pipe = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 4096, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return std::unexpected(last_error("CreateNamedPipeW"));
  Handle owned_pipe(pipe);
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE io = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop == nullptr || io == nullptr) {
    Error error = last_error("CreateEventW");
    if (stop != nullptr) CloseHandle(stop);
    if (io != nullptr) CloseHandle(io);
    return std::unexpected(error);
  }
  return std::unique_ptr<SingleInstance>(
      std::make_unique<WindowsSingleInstance>(mutex.release(), owned_pipe.release(), stop, io));
}

}  // namespace corvel::shell
