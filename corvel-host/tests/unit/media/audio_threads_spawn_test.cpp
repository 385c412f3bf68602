#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "media/opus_encode_thread.h"
#include "media/wasapi_loopback_thread.h"
#include "test/eventually.h"

namespace corvel {
namespace {

std::set<std::string> thread_names() {
  std::set<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  return names;
}

TEST(AudioThreads, SpawnedUnderTheirNames) {
  auto audio_wanted = std::make_shared<std::atomic<bool>>(false);  // nothing is opened
  auto pcm_queue = std::make_shared<PcmChunkQueue>(8);
  auto opus_queue = std::make_shared<OpusPacketQueue>();
  spawn_wasapi_loopback_thread(audio_wanted, pcm_queue);
  spawn_opus_encode_thread(pcm_queue, opus_queue);
  std::set<std::string> names;
  test::eventually([&] {
    names = thread_names();
    return names.contains("wasapi-loopback") && names.contains("opus-encode");
  });
  EXPECT_TRUE(names.contains("wasapi-loopback"));
  EXPECT_TRUE(names.contains("opus-encode"));
}

}  // namespace
}  // namespace corvel
