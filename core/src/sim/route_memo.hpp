#pragma once
#include <memory>

namespace velka {

struct RouteMemoData;  // kept by the route search, which alone reads it

/// Route searches and reach fills already worked out, for the same questions
/// asked again with the same roads believed cut. A cache only: no part of the
/// state and never a different answer from working it out afresh, so a copy
/// starts empty.
class RouteMemo {
 public:
  RouteMemo();
  ~RouteMemo();
  RouteMemo(const RouteMemo&);
  RouteMemo(RouteMemo&&) noexcept;
  RouteMemo& operator=(const RouteMemo&);
  RouteMemo& operator=(RouteMemo&&) noexcept;

  RouteMemoData& data();

 private:
  std::unique_ptr<RouteMemoData> data_;
};

}  // namespace velka
