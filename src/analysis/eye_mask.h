// The eye mask: a polygon the measured points of an eye must stay out of,
// with keep-out regions above and below it, and the points found inside.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace kxbert::analysis {

// The thirteen numbers a user describes a mask with (ps across, mV up).
// The polygon runs from its left tip (p1, p7) over (p5, p13) to the flat top
// p2..p3 at p9, over (p6, p13) to the right tip (p4, p7), and back along the
// bottom over (p6, p12), the flat bottom p3..p2 at p8 and (p5, p12). p10 and
// p11 are the lower and upper limits of the keep-out regions.
struct MaskParameters {
  std::array<double, 13> p{};
  double operator()(int number) const { return p[static_cast<std::size_t>(number - 1)]; }
};

class EyeMask {
 public:
  static constexpr std::size_t kEdgeSamples = 201;
  static constexpr std::size_t kEdges = 8;
  // An edge sampled at kEdgeSamples positions x0 + i x step.
  struct SampledEdge {
    std::array<double, kEdgeSamples> level{};
    double step = 0.0;
  };
  // Edges in the order they are sampled: the four upper edges left to right,
  // then the four lower edges right to left.
  enum Edge : std::size_t {
    upperFromP1 = 0,
    upperFromP5 = 1,
    upperFromP3 = 2,
    upperFromP6 = 3,
    lowerFromP6 = 4,
    lowerFromP3 = 5,
    lowerFromP5 = 6,
    lowerFromP1 = 7,
  };

  EyeMask() = default;
  EyeMask(const EyeMask&) = default;
  EyeMask& operator=(const EyeMask&) = default;
  virtual ~EyeMask() = default;

  void sampleEdges(const MaskParameters& mask);

  // Tests every point with 0 <= position <= unitIntervalPs against the mask
  // whose edges were sampled last; returns the number of hits (a point in a
  // keep-out region and in the polygon counts twice).
  std::size_t test(const MaskParameters& mask, std::span<const double> position, std::span<const double> level,
                   double unitIntervalPs);

  std::array<SampledEdge, kEdges> edgeSamples{};
  double lineSlope = 0.0;
  double lineIntercept = 0.0;
  std::vector<double> hitPosition;
  std::vector<double> hitLevel;

 private:
  void sampleEdge(Edge edge, double x0, double y0, double x1, double y1);
  bool insidePolygon(const MaskParameters& mask, double x, double y) const;
  void recordHit(double x, double y);
};

}  // namespace kxbert::analysis
