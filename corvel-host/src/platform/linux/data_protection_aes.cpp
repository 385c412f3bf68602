// Secrets sealed with AES-256-GCM under a key that only this user can read.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/data_protection.h"
#include "platform/known_folders.h"

namespace corvel {
namespace {

constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
constexpr std::array<std::uint8_t, 4> MAGIC = {'C', 'V', 'P', '1'};
constexpr const char* KEY_FILE_NAME = "protection.key";

using Key = std::array<std::uint8_t, KEY_SIZE>;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the key; refuses a file that is not a private regular file of this
// user holding exactly KEY_SIZE bytes.
std::optional<Key> read_key(const std::filesystem::path& path, bool& missing) {
  missing = false;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    missing = errno == ENOENT;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0 || st.st_size != static_cast<off_t>(KEY_SIZE)) {
    return std::nullopt;
  }
  Key key{};
  std::size_t done = 0;
  while (done < KEY_SIZE) {
    ssize_t n = ::read(fd.get(), key.data() + done, KEY_SIZE - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return key;
}

// Creates the key atomically: written privately under a temporary name, then
// linked into place, so concurrent first starts agree on one key.
bool create_key(const std::filesystem::path& folder, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  std::string temp = (folder / "protection.key.XXXXXX").string();
  int raw = ::mkstemp(temp.data());
  if (raw < 0) return false;
  FileDescriptor fd(raw);
  Key key{};
  bool ok = ::fchmod(fd.get(), 0600) == 0 && RAND_bytes(key.data(), KEY_SIZE) == 1 &&
            write_all(fd.get(), key.data(), KEY_SIZE) && ::fsync(fd.get()) == 0;
  if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temp.c_str());
  return ok;
}

std::optional<Key> load_or_create_key() {
  auto base = local_app_data_folder();
  if (!base) return std::nullopt;
  std::filesystem::path folder = *base / "Corvel";
  std::filesystem::path path = folder / KEY_FILE_NAME;
  bool missing = false;
  if (auto key = read_key(path, missing)) return key;
  if (!missing || !create_key(folder, path)) return std::nullopt;
  return read_key(path, missing);
}

struct CipherContext {
  CipherContext() : ctx(EVP_CIPHER_CTX_new()) {}
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  EVP_CIPHER_CTX* ctx;
};

class AesGcmProtection final : public DataProtection {
 public:
  std::optional<std::vector<std::uint8_t>> protect(const std::vector<std::uint8_t>& plain) override {
    auto key = load_or_create_key();
    if (!key) return std::nullopt;
    std::vector<std::uint8_t> blob(MAGIC.size() + NONCE_SIZE + plain.size() + TAG_SIZE);
    std::uint8_t* nonce = blob.data() + MAGIC.size();
    std::uint8_t* body = nonce + NONCE_SIZE;
    std::memcpy(blob.data(), MAGIC.data(), MAGIC.size());
    if (RAND_bytes(nonce, NONCE_SIZE) != 1) return std::nullopt;
    CipherContext c;
    int len = 0;
    if (c.ctx == nullptr || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
        // The magic is authenticated data: a blob of another format fails to open.
        EVP_EncryptUpdate(c.ctx, nullptr, &len, MAGIC.data(), static_cast<int>(MAGIC.size())) != 1) {
      return std::nullopt;
    }
    int out = 0;
    if (!plain.empty() &&
        EVP_EncryptUpdate(c.ctx, body, &out, plain.data(), static_cast<int>(plain.size())) != 1) {
      return std::nullopt;
    }
    if (EVP_EncryptFinal_ex(c.ctx, body + out, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TAG_SIZE, body + plain.size()) != 1) {
      return std::nullopt;
    }
    return blob;
  }

  std::optional<std::vector<std::uint8_t>> unprotect(const std::vector<std::uint8_t>& blob) override {
    if (blob.size() < MAGIC.size() + NONCE_SIZE + TAG_SIZE ||
        !std::equal(MAGIC.begin(), MAGIC.end(), blob.begin())) {
      return std::nullopt;
    }
    auto key = load_or_create_key();
    if (!key) return std::nullopt;
    const std::uint8_t* nonce = blob.data() + MAGIC.size();
    const std::uint8_t* body = nonce + NONCE_SIZE;
    std::size_t body_size = blob.size() - MAGIC.size() - NONCE_SIZE - TAG_SIZE;
    std::vector<std::uint8_t> plain(body_size);
    std::array<std::uint8_t, TAG_SIZE> tag{};
    std::memcpy(tag.data(), body + body_size, TAG_SIZE);
    CipherContext c;
    int len = 0;
    if (c.ctx == nullptr || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, MAGIC.data(), static_cast<int>(MAGIC.size())) != 1) {
      return std::nullopt;
    }
    int out = 0;
    if (body_size > 0 &&
        EVP_DecryptUpdate(c.ctx, plain.data(), &out, body, static_cast<int>(body_size)) != 1) {
      return std::nullopt;
    }
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, plain.data() + out, &len) != 1) {
      return std::nullopt;
    }
    return plain;
  }
};

}  // namespace

std::unique_ptr<DataProtection> DataProtection::create() { return std::make_unique<AesGcmProtection>(); }

}  // namespace corvel
