#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ids.hpp"
#include "util/vec2.hpp"

namespace velka {

/// What a message is about. Serialised as its name.
enum class MsgKind : std::uint8_t {
  tsunami_warning,
  official,
  trapped,
  fake_rescue,
  road_cut,
  road_open,
  need_water,
  need_food,
  surplus,
  roster,
  isolated,
  fire,
};

inline constexpr std::size_t kMsgKinds = 12;
/// Priority classes 0 (least urgent) to 5.
inline constexpr std::size_t kPriorities = 6;

inline constexpr std::array<std::string_view, kMsgKinds> kMsgKindNames = {
    "tsunami_warning", "official", "trapped", "fake_rescue", "road_cut", "road_open",
    "need_water",      "need_food", "surplus", "roster",     "isolated", "fire"};

inline constexpr std::array<std::string_view, kMsgKinds> kMsgKindLabels = {
    "津波警報", "公的情報",   "要救助(生き埋め)", "偽の救助要請",          "道路寸断", "道路啓開",
    "水が不足", "食料が不足", "物資が余剰",       "避難者名簿(集約安否)", "孤立集落", "火災"};

/// What goes first over thin links: 5 most urgent.
inline constexpr std::array<std::uint8_t, kMsgKinds> kMsgKindPriorities = {5, 1, 4, 4, 2, 1, 2, 2, 1, 0, 3, 4};

constexpr std::size_t index_of(MsgKind k) { return static_cast<std::size_t>(k); }
constexpr std::string_view name_of(MsgKind k) { return kMsgKindNames[index_of(k)]; }
constexpr std::string_view label_of(MsgKind k) { return kMsgKindLabels[index_of(k)]; }
constexpr std::uint8_t priority_of(MsgKind k) { return kMsgKindPriorities[index_of(k)]; }

/// The kind with this name, or nothing.
constexpr std::optional<MsgKind> msg_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kMsgKinds; ++i)
    if (kMsgKindNames[i] == name) return static_cast<MsgKind>(i);
  return std::nullopt;
}

/// One information item. Its id is its index in `Sim::messages`.
struct Message {
  std::uint32_t id = 0;
  MsgKind kind = MsgKind::official;
  std::string text;                  ///< shown to the user
  Vec2 pos;                          ///< where it is about
  std::uint16_t zone = 0;            ///< municipality it belongs to
  float created_at = 0;              ///< minutes
  std::uint32_t site = kNone;        ///< shelter it is about (needs, surplus, roster)
  std::uint32_t settlement = kNone;  ///< trapped: the person's settlement
  std::uint32_t edge = kNone;        ///< road_cut, road_open: the road edge
  std::uint32_t victim = kNone;      ///< trapped: the `Victim`
  float value = 0;                   ///< a figure carried by the message (a need level)
  float expires_at = kNever;         ///< broadcasts: off the air from then
  float internet_at = kNever;        ///< first on the internet
  float sns_at = kNever;             ///< first posted to SNS
  float hq_at = kNever;              ///< first reached a municipal headquarters
  float ops_at = kNever;             ///< first reached the prefecture's operations
  float mesh_at = kNever;            ///< first travelled over the mesh
  std::uint32_t reach = 0;           ///< people who know it
  std::uint32_t via_mesh = 0;        ///< of those, people who learnt it over the mesh
  std::vector<std::uint32_t> roster; ///< roster: the people it reports safe
  bool official = false;             ///< issued by the authorities
  bool fake = false;                 ///< a rumour
  bool counted = true;               ///< counts as a message of its own

  bool operator==(const Message&) const = default;
};

}  // namespace velka
