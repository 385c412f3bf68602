// The test viewer on libdatachannel, for the ThreadSanitizer build, where
// the other stack's threads would be invisible to the sanitizer.
#include <rtc/datachannel.hpp>
#include <rtc/peerconnection.hpp>

#include "support/test_viewer.h"
#include "support/test_viewer_book.h"

namespace corvel::test {

struct TestViewer::State : TestViewerBook {
  std::shared_ptr<rtc::PeerConnection> pc;
  std::map<std::string, std::shared_ptr<rtc::DataChannel>> by_label;  // under the book's lock
};

namespace {

void collect_messages(TestViewer::State* s, rtc::DataChannel& channel, const std::string& label) {
  channel.onMessage([s, label](rtc::message_variant message) {
    std::string text;
    if (auto* t = std::get_if<std::string>(&message)) {
      text = std::move(*t);
    } else {
      const auto& b = std::get<rtc::binary>(message);
      text.assign(reinterpret_cast<const char*>(b.data()), b.size());
    }
    s->add_message(label, std::move(text));
  });
}

std::shared_ptr<rtc::DataChannel> find_open(TestViewer::State* s, const std::string& label) {
  std::lock_guard lock(s->mutex);
  auto it = s->by_label.find(label);
  return it == s->by_label.end() || s->stopped ? nullptr : it->second;
}

}  // namespace

bool TestViewer::on_the_engine_stack() { return true; }

TestViewer::TestViewer() : s_(new State) {
  s_->pc = std::make_shared<rtc::PeerConnection>(rtc::Configuration{});
  State* s = s_;
  s_->pc->onDataChannel([s](std::shared_ptr<rtc::DataChannel> channel) {
    const rtc::Reliability reliability = channel->reliability();
    ReceivedChannel info{
        .label = channel->label(),
        .ordered = !reliability.unordered,
        .max_retransmits = reliability.maxRetransmits ? static_cast<int>(*reliability.maxRetransmits) : -1};
    collect_messages(s, *channel, info.label);
    {
      std::lock_guard lock(s->mutex);
      s->by_label[info.label] = std::move(channel);
    }
    s->add_channel(info);
  });
  s_->pc->onLocalCandidate([this](rtc::Candidate candidate) { on_candidate_public(candidate.candidate()); });
}

TestViewer::~TestViewer() {
  stop();
  s_->pc->resetCallbacks();
  // Not under the viewer's lock: a message callback in progress holds the
  // channel's lock and waits for the viewer's.
  std::map<std::string, std::shared_ptr<rtc::DataChannel>> channels;
  {
    std::lock_guard lock(s_->mutex);
    channels.swap(s_->by_label);
  }
  for (auto& [label, channel] : channels) channel->resetCallbacks();
  s_->pc.reset();
  delete s_;
}

void TestViewer::on_candidate_public(const std::string& candidate) {
  if (on_candidate_) on_candidate_(candidate);
}

std::string TestViewer::answer(const std::string& offer_sdp) {
  try {
    // The stack answers by itself once the offer is set.
    s_->pc->setRemoteDescription(rtc::Description(offer_sdp, rtc::Description::Type::Offer));
    const auto local = s_->pc->localDescription();
    return local ? std::string(*local) : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

void TestViewer::add_candidate(const std::string& candidate, unsigned) {
  try {
    s_->pc->addRemoteCandidate(rtc::Candidate(candidate, ""));
  } catch (const std::exception&) {
  }
}

std::optional<std::vector<ReceivedChannel>> TestViewer::wait_channels(std::size_t count,
                                                                      std::chrono::milliseconds timeout) {
  return s_->wait_channels(count, timeout);
}

bool TestViewer::send(const std::string& label, const std::string& text) {
  const auto channel = find_open(s_, label);
  if (!channel) return false;
  try {
    channel->send(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TestViewer::send_bytes(const std::string& label, const std::string& bytes) {
  const auto channel = find_open(s_, label);
  if (!channel) return false;
  try {
    channel->send(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> TestViewer::next_message(const std::string& label,
                                                    std::chrono::milliseconds timeout) {
  return s_->next_message(label, timeout);
}

bool TestViewer::open_channel(const std::string& label) {
  try {
    auto channel = s_->pc->createDataChannel(label);
    collect_messages(s_, *channel, label);
    std::lock_guard lock(s_->mutex);
    s_->by_label[label] = std::move(channel);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TestViewer::channel_closed(const std::string& label) {
  std::lock_guard lock(s_->mutex);
  auto it = s_->by_label.find(label);
  return it != s_->by_label.end() && it->second->isClosed();
}

// This stack has no certificate to show: the test that needs it runs on the other.
std::optional<std::string> TestViewer::remote_certificate_pem() { return std::nullopt; }

// The closest this stack comes to a vanished tab: it closes without a word
// more on its channels.
void TestViewer::stop() {
  {
    std::lock_guard lock(s_->mutex);
    if (s_->stopped) return;
    s_->stopped = true;
  }
  s_->pc->close();
}

}  // namespace corvel::test
