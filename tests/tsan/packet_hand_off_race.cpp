// Two threads of ours share an FFmpeg packet without ordering: one reads its payload while the
// other lets go of it. ThreadSanitizer must report the race; its ctest passes only on that report,
// so a suppression that hides FFmpeg's frees from our threads' stacks fails it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/packet.h>
}

int main() {
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr || av_new_packet(packet, 4096) < 0) return 2;
  std::memset(packet->data, 7, 4096);
  const unsigned char* payload = packet->data;
  // Relaxed: the reader is done before the packet is let go of, in a way the sanitizer does not
  // count as ordering, so the report never depends on timing.
  std::atomic<bool> read{false};
  unsigned sum = 0;
  std::thread reader([&] {
    for (int i = 0; i < 4096; ++i) sum += payload[i];
    read.store(true, std::memory_order_relaxed);
  });
  std::thread owner([&] {
    while (!read.load(std::memory_order_relaxed)) std::this_thread::yield();
    av_packet_unref(packet);
  });
  reader.join();
  owner.join();
  av_packet_free(&packet);
  std::printf("read %u\n", sum);
  return 0;
}
