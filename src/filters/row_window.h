// Three consecutive rows of an image as they were before a filter changed any of them, each
// padded with one zero on either side: filters that work in place on a 3x3 neighbourhood read
// their neighbours from here, and a neighbour outside the image reads as 0, which these filters
// treat like an invalid pixel (it adds nothing).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace zqapi {

class RowWindow {
 public:
  // Positioned on row 0 of a w x h image: Above() is all zeros.
  RowWindow(const uint16_t* image, int w, int h)
      : image_(image), w_(w), h_(h), stride_(static_cast<size_t>(w) + 2),
        rows_(3 * stride_, 0) {
    above_ = rows_.data() + 1;
    centre_ = above_ + stride_;
    below_ = centre_ + stride_;
    Load(centre_, 0);
    Load(below_, 1);
  }

  // Row y-1, y and y+1 of the unchanged image; index -1 and w are valid and read 0.
  const uint16_t* Above() const { return above_; }
  const uint16_t* Centre() const { return centre_; }
  const uint16_t* Below() const { return below_; }

  // Moves one row down. Call it before the row after the next one is changed.
  void Next() {
    uint16_t* oldAbove = above_;
    above_ = centre_;
    centre_ = below_;
    below_ = oldAbove;
    ++y_;
    Load(below_, y_ + 1);
  }

 private:
  void Load(uint16_t* row, int64_t y) {
    if (y < h_)
      std::memcpy(row, image_ + static_cast<size_t>(y) * w_, static_cast<size_t>(w_) * 2);
    else
      std::memset(row, 0, static_cast<size_t>(w_) * 2);
  }

  const uint16_t* image_;
  int w_, h_;
  size_t stride_;
  std::vector<uint16_t> rows_;
  uint16_t* above_;
  uint16_t* centre_;
  uint16_t* below_;
  int64_t y_ = 0;  // the last Next() loads row h + 1, past INT_MAX for h = INT_MAX
};

}  // namespace zqapi
