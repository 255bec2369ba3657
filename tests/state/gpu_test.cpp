/*
 * Checks how the system's adapters become the process's list of cards, and what is derived from
 * it: the primary adapter, the vendor for the configuration and the GpuContext. The list is built
 * on first use and then kept. The fixture's use() therefore replaces the fake adapters and drops
 * the kept list in one step; changing the fakes alone has no effect once the list has been read.
 */
#include "state/gpu.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/nvidia.hpp"
#include "support/fakes.hpp"

namespace pm {
namespace {

// The size is given in MB and shifted into bytes for the fake system: 16368 becomes 17163091968,
// and the built list must show 16368 again.
GpuAdapterInfo card(std::string name, std::uint32_t vendor, std::uint64_t vram_mb,
                    std::uint32_t device = 1) {
  return GpuAdapterInfo{std::move(name), vendor, device, vram_mb << 20, 0, false};
}

class GpuList : public ::testing::Test {
 protected:
  // The kept list outlives a test, so it is dropped before and after each one; otherwise one
  // test's cards could reach the next.
  void SetUp() override { reset_gpu_list_for_tests(); }
  void TearDown() override { reset_gpu_list_for_tests(); }

  void use(std::vector<GpuAdapterInfo> list) {
    fakes.gpus.list = std::move(list);
    reset_gpu_list_for_tests();
  }

  test::FakeServices fakes;
};

TEST_F(GpuList, BuiltOnceWithoutSoftwareOrRepeats) {
  GpuAdapterInfo software = card("Software", 0x8086, 0);
  software.software = true;
  // Listed by the system without a description: as the platform gives it, no ids, no name.
  GpuAdapterInfo undescribed;
  undescribed.description_read = false;
  use({card("  AMD Radeon RX 7800 XT \t", kAmdVendorId, 16368, 0x747E),
       card("Microsoft Basic Render Driver", 0x1414, 0), software, undescribed,
       card("AMD Radeon RX 7800 XT", kAmdVendorId, 16368, 0x747E),
       card("AMD Radeon RX 7800 XT", kAmdVendorId, 8192, 0x7480),
       card("Intel(R) UHD Graphics", 0x8086, 128)});
  const auto& list = enumerate_gpus();
  // Seven adapters go in. The first and fifth are equal once the name is trimmed, so one remains;
  // the sixth has the same name but another memory size and device id, and stays.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (GpuAdapter{"AMD Radeon RX 7800 XT", 16368, kAmdVendorId, 0x747E}));
  EXPECT_EQ(list[1].device_id, 0x7480u);
  EXPECT_EQ(list[2].vendor_id, 0x8086u);

  // Later changes of the system are not seen: the list is the process's.
  fakes.gpus.list.clear();
  EXPECT_EQ(&enumerate_gpus(), &list);
  EXPECT_EQ(enumerate_gpus().size(), 3u);
}

TEST_F(GpuList, IllFormedNameBytesAreReplaced) {
  use({card(" Card \xFF\xC3 X\xC3\xA9 ", kAmdVendorId, 1024)});
  // 0xFF never occurs in UTF-8 and the first 0xC3 lacks its second byte, so each becomes U+FFFD;
  // the complete pair C3 A9 is kept.
  EXPECT_EQ(enumerate_gpus().at(0).name, "Card \xEF\xBF\xBD\xEF\xBF\xBD X\xC3\xA9");
}

TEST_F(GpuList, ConcurrentFirstUsesShareOneList) {
  use({card("NVIDIA GeForce RTX 4070", kNvidiaVendorId, 12282)});
  // Sized before the threads start, so each thread writes its own slot and the vector never
  // reallocates. The slots are read only after the joins.
  std::vector<const std::vector<GpuAdapter>*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &enumerate_gpus(); });
  for (auto& t : threads) t.join();
  for (auto* list : seen) EXPECT_EQ(list, seen.front());
}

TEST_F(GpuList, PrimaryAdapterAndVendor) {
  use({});
  EXPECT_EQ(primary_adapter(), std::nullopt);
  EXPECT_EQ(primary_gpu_vendor(), "");
  EXPECT_EQ(vendor_vram_mb(kAmdVendorId), 0u);
  EXPECT_EQ(config_gpu_vendor(""), "AMD");

  // Equal memory: the later adapter wins; Intel is never primary.
  use({card("Intel Arc", 0x8086, 16384), card("AMD", kAmdVendorId, 8192),
       card("NVIDIA", kNvidiaVendorId, 8192)});
  EXPECT_EQ(primary_adapter()->name, "NVIDIA");
  EXPECT_EQ(primary_gpu_vendor(), "NVIDIA");
  EXPECT_EQ(config_gpu_vendor(""), "NVIDIA");
  EXPECT_EQ(config_gpu_vendor("NVIDIA"), "NVIDIA");
  // Only the exact text NVIDIA selects that vendor; these give AMD even though the primary card is
  // an NVIDIA one.
  for (const char* other : {"AMD", "nvidia", "Intel"}) EXPECT_EQ(config_gpu_vendor(other), "AMD");
  EXPECT_EQ(vendor_vram_mb(kNvidiaVendorId), 8192u);

  use({card("Intel Arc", 0x8086, 16384), card("AMD", kAmdVendorId, 4096)});
  EXPECT_EQ(primary_gpu_vendor(), "AMD");
}

TEST_F(GpuList, ContextOfAnAmdCard) {
  struct Case {
    const char* name;
    GpuContext expected;
  };
  const GpuContext amd{.amd = true};
  const GpuContext old{.amd = true, .amd_old = true, .amd_no_rt = true};
  const Case cases[] = {
      {"AMD Radeon RX 9070 XT", {.amd = true, .amd_rx9000 = true}},
      {"AMD Radeon RX 7900 XTX", amd},
      {"AMD Radeon RX 6600M", amd},
      {"AMD Radeon RX 5700 XT", {.amd = true, .amd_no_rt = true}},
      {"Radeon RX 580 Series", old},
      {"Radeon RX 470", old},
      {"amd radeon rx 580", old},
      {"AMD Radeon RX 640", amd},
      {"AMD Radeon RX Vega 56", old},
      {"AMD Radeon VII", old},
      {"AMD Radeon R9 200 Series", old},
      {"AMD Radeon HD 7970", old},
      {"AMD Radeon 780M Graphics", amd},
      {"AMD Radeon RX 99", amd},
      {"AMD Radeon RX 90000", amd},
  };
  // The digits must form a full model number: 99 is too short and 90000 too long for the RX 9000
  // series, so both get amd alone.
  for (const Case& c : cases) {
    use({card(c.name, kAmdVendorId, 8192)});
    EXPECT_EQ(f10_gpu_context(""), c.expected) << c.name;
  }
}

TEST_F(GpuList, ContextFollowsTheChosenVendor) {
  use({card("AMD Radeon RX 9070", kAmdVendorId, 16384)});
  EXPECT_EQ(f10_gpu_context("NVIDIA"), GpuContext{});  // no NVIDIA card

  use({card("Intel Arc", 0x8086, 8192)});
  EXPECT_EQ(f10_gpu_context(""), GpuContext{});

  // The larger of two AMD cards decides.
  use({card("Radeon RX 580", kAmdVendorId, 4096),
       card("AMD Radeon RX 7800 XT", kAmdVendorId, 16384)});
  EXPECT_EQ(f10_gpu_context(""), GpuContext{.amd = true});

  // An NVIDIA card of a known RTX generation, and one of none.
  use({card("NVIDIA GeForce RTX 4090", kNvidiaVendorId, 24564)});
  EXPECT_EQ(nvidia_generation(enumerate_gpus()), "rtx40");
  EXPECT_EQ(f10_gpu_context(""), (GpuContext{.nvidia = true, .nvidia_rtx = true}));
  // Choosing a vendor without a card gives an empty context; the NVIDIA card that is present does
  // not step in.
  EXPECT_EQ(f10_gpu_context("AMD"), GpuContext{});
  use({card("NVIDIA GeForce GTX 1080 Ti", kNvidiaVendorId, 11264)});
  EXPECT_EQ(f10_gpu_context(""), GpuContext{.nvidia = true});
}

}  // namespace
}  // namespace pm
