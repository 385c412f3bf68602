// Child processes through CreateProcessW, never with a console window.
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/windows/system_message.h"
#include "common/windows/wide_text.h"
#include "platform/process.h"
#include "platform/windows/system_program.h"

namespace corvel::shell {
namespace {

// One handle, closed when the object ends.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

Error last_error() { return Error{system_message(GetLastError())}; }

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line = quoted(program.wstring());
  for (const std::string& arg : args) line += L" " + quoted(to_wide(arg));
  return line;
}

// Neither end is inheritable: a child gets only the copies that spawn()
// hands it, so no other child started meanwhile keeps this pipe open.
struct Pipe {
  Handle read;
  Handle write;
};

Result<Pipe> make_pipe() {
  Pipe pipe;
  if (!CreatePipe(pipe.read.out(), pipe.write.out(), nullptr, 0)) return std::unexpected(last_error());
  return pipe;
}

Result<Handle> null_device(DWORD access) {
  HANDLE handle =
      CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return Handle(handle);
}

// An inheritable copy of `handle` for one child; none for a missing handle
// (a program without a console has no standard input).
Result<Handle> inheritable_copy(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Handle();
  Handle copy;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), copy.out(), 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(last_error());
  }
  return copy;
}

// A process attribute list naming the only handles a child inherits.
class InheritList {
 public:
  static Result<std::unique_ptr<InheritList>> make(std::vector<HANDLE> handles) {
    auto made = std::unique_ptr<InheritList>(new InheritList(std::move(handles)));
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    made->storage_.resize(size / sizeof(std::uintptr_t) + 1);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(made->storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return std::unexpected(last_error());
    made->list_ = list;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, made->handles_.data(),
                                   made->handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return std::unexpected(last_error());
    }
    return made;
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  std::vector<HANDLE> handles_;  // read by the list until it is deleted
  std::vector<std::uintptr_t> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts the program with the three standard handles, and no other handle
// of this process; the program is searched on the path when it has no folder.
Result<Handle> spawn(const std::filesystem::path& program, const std::vector<std::string>& args, HANDLE in,
                     HANDLE out, HANDLE err) {
  Handle copies[3];
  std::vector<HANDLE> inherited;
  const HANDLE given[3] = {in, out, err};
  for (int i = 0; i < 3; ++i) {
    auto copy = inheritable_copy(given[i]);
    if (!copy) return std::unexpected(copy.error());
    copies[i] = std::move(*copy);
    if (copies[i].get() != nullptr) inherited.push_back(copies[i].get());
  }
  auto list = InheritList::make(inherited);
  if (!list) return std::unexpected(list.error());

  std::wstring line = command_line(program, args);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = copies[0].get();
  startup.StartupInfo.hStdOutput = copies[1].get();
  startup.StartupInfo.hStdError = copies[2].get();
  startup.lpAttributeList = (*list)->get();
  PROCESS_INFORMATION info{};
  const std::wstring application = program.wstring();
  const bool searched = !program.has_parent_path();
  if (!CreateProcessW(searched ? nullptr : application.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &info)) {
    return std::unexpected(last_error());
  }
  CloseHandle(info.hThread);
  return Handle(info.hProcess);
}

void read_to_end(HANDLE pipe, std::string& sink) {
  char buffer[8192];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
}

class WindowsOutputPipe final : public OutputPipe {
 public:
  explicit WindowsOutputPipe(Handle handle) : handle_(std::move(handle)) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    DWORD got = 0;
    if (ReadFile(handle_.get(), buffer, static_cast<DWORD>(size), &got, nullptr)) return got;
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE) return 0;  // the writer has gone: the end
    return fail(system_message(code));
  }

 private:
  Handle handle_;
};

class WindowsChild final : public Child {
 public:
  WindowsChild(Handle process, Handle output) : process_(std::move(process)), output_(std::move(output)) {}

  std::unique_ptr<OutputPipe> take_output() override {
    if (output_.get() == nullptr) return nullptr;
    return std::make_unique<WindowsOutputPipe>(std::move(output_));
  }
  Result<void> terminate() override {
    if (!TerminateProcess(process_.get(), 1)) return std::unexpected(last_error());
    return {};
  }
  bool wait_for_exit(int timeout_ms) override {
    return WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
  }
  long id() const override { return static_cast<long>(GetProcessId(process_.get())); }

 private:
  Handle process_;
  Handle output_;
};

// The process handle stays open for the object's life, so terminate() never
// reaches another process that got the same number.
class WindowsOneShotRun final : public OneShotRun {
 public:
  WindowsOneShotRun(Handle process, Handle out, Handle err)
      : process_(std::move(process)), out_(std::move(out)), err_(std::move(err)) {}
  ~WindowsOneShotRun() override {
    if (!finished_) (void)finish();
  }

  CapturedOutput finish() override {
    CapturedOutput captured;
    if (finished_.exchange(true)) return captured;
    // Both pipes at once: one filling up would hang the child and us.
    std::thread error_reader([&] { read_to_end(err_.get(), captured.err); });
    read_to_end(out_.get(), captured.out);
    error_reader.join();
    out_.reset();
    err_.reset();
    WaitForSingleObject(process_.get(), INFINITE);
    return captured;
  }

  Result<void> terminate() override {
    if (!TerminateProcess(process_.get(), 1)) return std::unexpected(last_error());
    return {};
  }

 private:
  Handle process_;
  Handle out_;
  Handle err_;
  std::atomic<bool> finished_{false};
};

bool same_name(const wchar_t* a, const std::wstring& b) {
  return CompareStringOrdinal(a, -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool any_running(const std::wstring& image) {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID != GetCurrentProcessId() && same_name(entry.szExeFile, image)) return true;
  }
  return false;
}

}  // namespace

Result<std::unique_ptr<OneShotRun>> OneShotRun::start(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  auto in = null_device(GENERIC_READ);
  if (!in) return std::unexpected(in.error());
  auto process = spawn(program, args, in->get(), out->write.get(), err->write.get());
  if (!process) return std::unexpected(process.error());
  out->write.reset();
  err->write.reset();
  return std::make_unique<WindowsOneShotRun>(std::move(*process), std::move(out->read), std::move(err->read));
}

Result<CapturedOutput> run_captured(const std::filesystem::path& program,
                                    const std::vector<std::string>& args) {
  auto run = OneShotRun::start(program, args);
  if (!run) return std::unexpected(run.error());
  return (*run)->finish();
}

Result<std::unique_ptr<Child>> Child::start(const std::filesystem::path& program,
                                            const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = null_device(GENERIC_WRITE);
  if (!err) return std::unexpected(err.error());
  auto process = spawn(program, args, GetStdHandle(STD_INPUT_HANDLE), out->write.get(), err->get());
  if (!process) return std::unexpected(process.error());
  out->write.reset();
  return std::unique_ptr<Child>(std::make_unique<WindowsChild>(std::move(*process), std::move(out->read)));
}

void terminate_by_image_name(std::string_view image_name, int wait_ms) {
  const std::string image(image_name);
  const std::filesystem::path taskkill = system_program(L"taskkill.exe");
  if (!taskkill.empty()) (void)run_captured(taskkill, {"/F", "/IM", image});
  const std::wstring wide = to_wide(image);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (any_running(wide) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace corvel::shell
