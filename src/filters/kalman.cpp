// One- and two-state Kalman filters of a scalar measurement, in single precision.
//
// The two-state update runs its steps strictly in sequence, each reading the values the steps
// before it have already updated (so the covariance prediction is not the textbook A P A^T),
// and applies the gain to the covariance element by element. Callers tuned to these exact
// trajectories rely on that order.
#include "common/fp_mode.h"
#include "zqapi/filter_module.h"

namespace zqapi {

void FilterModule::kalman1_init(kalman1_state* state, float x0, float p0) {
  if (state == nullptr) return;
  state->x = x0;
  state->A = 1.0f;
  state->H = 1.0f;
  state->q = 200.0f;
  state->r = 500.0f;
  state->p = p0;
}

float FilterModule::kalman1_filter(kalman1_state* state, float z) {
  const ScopedLibraryFpMode fpMode;
  if (state == nullptr) return 0.0f;
  kalman1_state& s = *state;
  const float xp = s.A * s.x;
  s.p = s.A * s.A * s.p + s.q;
  s.gain = s.p * s.H / (s.H * (s.p * s.H) + s.r);
  s.x = xp + s.gain * (z - s.H * xp);
  s.p = (1.0f - s.H * s.gain) * s.p;
  return s.x;
}

void FilterModule::kalman2_init(kalman2_state* state, float* x0, float p0[2][2]) {
  if (state == nullptr || x0 == nullptr || p0 == nullptr) return;
  kalman2_state& s = *state;
  s.x[0] = x0[0];
  s.x[1] = x0[1];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) s.p[i][j] = p0[i][j];
  s.A[0][0] = 1.0f;
  s.A[0][1] = 0.1f;
  s.A[1][0] = 0.0f;
  s.A[1][1] = 1.0f;
  s.H[0] = 1.0f;
  s.H[1] = 0.0f;
  s.q[0] = 1e-6f;
  s.q[1] = 1e-6f;
  s.r = 1e-6f;
}

float FilterModule::kalman2_filter(kalman2_state* state, float z) {
  const ScopedLibraryFpMode fpMode;
  if (state == nullptr) return 0.0f;
  kalman2_state& s = *state;
  // Prediction.
  s.x[0] = s.A[0][0] * s.x[0] + s.A[0][1] * s.x[1];
  s.x[1] = s.A[1][0] * s.x[0] + s.A[1][1] * s.x[1];
  s.p[0][0] = s.A[0][0] * s.p[0][0] + s.A[0][1] * s.p[1][0] + s.q[0];
  s.p[0][1] = s.A[0][0] * s.p[0][1] + s.A[1][1] * s.p[1][1];
  s.p[1][0] = s.A[1][0] * s.p[0][0] + s.A[0][1] * s.p[1][0];
  s.p[1][1] = s.A[1][0] * s.p[0][1] + s.A[1][1] * s.p[1][1] + s.q[1];
  // Gain.
  const float t0 = s.p[0][0] * s.H[0] + s.p[0][1] * s.H[1];
  const float t1 = s.p[1][0] * s.H[0] + s.p[1][1] * s.H[1];
  const float innovation = s.r + s.H[0] * t0 + s.H[1] * t1;
  s.gain[0] = t0 * (1.0f / innovation);
  s.gain[1] = t1 * (1.0f / innovation);
  // Correction.
  const float e = z - (s.H[0] * s.x[0] + s.H[1] * s.x[1]);
  s.x[0] = s.x[0] + s.gain[0] * e;
  s.x[1] = s.x[1] + s.gain[1] * e;
  s.p[0][0] = s.p[0][0] * (1.0f - s.gain[0] * s.H[0]);
  s.p[0][1] = s.p[0][1] * (1.0f - s.gain[0] * s.H[1]);
  s.p[1][0] = s.p[1][0] * (1.0f - s.gain[1] * s.H[0]);
  s.p[1][1] = s.p[1][1] * (1.0f - s.gain[1] * s.H[1]);
  return s.x[0];
}

}  // namespace zqapi
