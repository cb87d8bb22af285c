// The depth paths beside their baselines, measured in the same run at 640x480:
//   - the vector single-frequency path (GetDepth, StreamSingleFrequency) against its scalar
//     form GetDepthSingleFreq, both on one thread;
//   - the vector dual-frequency path (GetDepth) against the scalar GetDepthFromDualFreq, both
//     on one thread;
//   - the lookup-table path in one and in four buffers (default OpenMP team; the correction
//     always runs four threads) against a plain loop that looks every pixel of the same frame
//     up in a 20000-entry table on one thread.
//
// Counters: ms (per frame of the measured path), x_faster (scalar time / vector time) or
// x_lookup (path time / plain look-up time).
#include <omp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench_common.h"
#include "support/calibration_record.h"
#include "support/frame_simulator.h"
#include "zqapi/reconstruction_impl.h"

namespace {

constexpr int kW = 640, kH = 480;

zqtest::Scene WallScene(float z) {
  zqtest::Scene scene(kW, kH, 0.0f);
  zqtest::FillWall(scene, z, 520.0f, 520.0f, 320.0f, 240.0f);
  scene.defaultAmplitude = 300.0f;
  return scene;
}

std::unique_ptr<zqapi::ReconstructionImpl> Camera(zqapi::DeviceType device,
                                                  zqapi::StreamType stream,
                                                  const ParamentsCalib& record) {
  std::unique_ptr<zqapi::ReconstructionImpl> impl(new zqapi::ReconstructionImpl(device, stream));
  zqtest::Load(*impl, record, zqapi::ResolutionDepthVga);
  return impl;
}

// Times the loop body per iteration and reports ms per frame.
template <typename F>
double TimeLoop(benchmark::State& state, F&& run) {
  run();  // lays out the working buffers
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    run();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double perFrame = total / static_cast<double>(state.iterations());
  state.counters["ms"] = perFrame * 1e3;
  return perFrame;
}

// GetDepth against one of the scalar members on the same frame, both on one thread.
using ScalarMember = int (zqapi::ReconstructionImpl::*)(const unsigned short*, unsigned short*,
                                                        int, int);
void VectorVsScalar(benchmark::State& state, zqapi::DeviceType device, zqapi::StreamType stream,
                    const zqtest::Frame& frame, ScalarMember scalarForm) {
  auto impl = Camera(device, stream, zqtest::TypicalRecord());
  std::vector<uint16_t> depth(kW * kH);
  const int previous = omp_get_max_threads();
  omp_set_num_threads(1);
  const double vec = TimeLoop(state, [&] {
    impl->GetDepth(frame.data(), kW, kH, depth.data());
    benchmark::DoNotOptimize(depth.data());
  });
  const double scalar = zqbench::MedianSeconds(
      [&] { ((*impl).*scalarForm)(frame.data(), depth.data(), kW, kH); }, 5);
  omp_set_num_threads(previous);
  state.counters["scalar_ms"] = scalar * 1e3;
  state.counters["x_faster"] = scalar / vec;
}

void BM_SingleFrequencyVectorVsScalar(benchmark::State& state) {
  VectorVsScalar(state, zqapi::Device4, zqapi::StreamSingleFrequency,
                 zqtest::SingleFrequencyFrame(WallScene(1500.0f), 5357.0f),
                 &zqapi::ReconstructionImpl::GetDepthSingleFreq);
}

void BM_DualFrequencyVectorVsScalar(benchmark::State& state) {
  VectorVsScalar(state, zqapi::Device8, zqapi::StreamDualFrequency,
                 zqtest::DualFrequencyFrame(WallScene(2500.0f), 1875.0f, 1500.0f),
                 &zqapi::ReconstructionImpl::GetDepthFromDualFreq);
}

// Argument: 0 one buffer, 1 four buffers (near and far frame).
void BM_LookupTableVsPlainLookup(benchmark::State& state) {
  const bool four = state.range(0) != 0;
  ParamentsCalib record = zqtest::TypicalRecord();
  for (int i = 0; i < 8; ++i) {
    const float x = 300.0f + 800.0f * i;
    record.add_fitting80offset(x);
    record.add_fitting100offset(0.02f * x + 10.0f);
    record.add_fitting80(x);
    record.add_fitting100(-0.01f * x + 25.0f);
  }
  auto impl = Camera(zqapi::Device5, zqapi::StreamDualFrequency, record);
  const zqtest::Frame frame = zqtest::DistanceFrame(WallScene(2000.0f));
  std::vector<uint16_t> depth(kW * kH);
  const double path = TimeLoop(state, [&] {
    if (four) {
      impl->GetDepth(frame.data(), nullptr, frame.data(), nullptr, kW, kH, depth.data());
    } else {
      impl->GetDepth(frame.data(), kW, kH, depth.data());
    }
    benchmark::DoNotOptimize(depth.data());
  });

  std::vector<uint16_t> table(zqapi::kCorrectionTableSize);
  for (size_t d = 0; d < table.size(); ++d) table[d] = static_cast<uint16_t>(d * 49 / 50);
  std::vector<uint16_t> out(kW * kH);
  const double plain = zqbench::MedianSeconds(
      [&] {
        for (size_t i = 0; i < frame.size(); ++i) out[i] = table[frame[i]];
        benchmark::DoNotOptimize(out.data());
      },
      51);
  state.counters["plain_ms"] = plain * 1e3;
  state.counters["x_lookup"] = path / plain;
  state.counters["threads"] = omp_get_max_threads();
}

BENCHMARK(BM_SingleFrequencyVectorVsScalar)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_DualFrequencyVectorVsScalar)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_LookupTableVsPlainLookup)
    ->ArgName("four")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
