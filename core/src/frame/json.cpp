/*
 * Converts the frame structures sent to the viewer into nlohmann ordered_json, so keys come out in
 * the order they are assigned. Private to_json overloads for sites, settlements, roads, towers,
 * name-id pairs, site states and messages feed the list template. The public writers for
 * StaticInfo and Status build their arrays with that template. Floats go through json_f32 and
 * doubles through json_f64, which both write null for non-finite values, and an absent optional
 * also becomes null. focus_to_json and focus_from_json carry the focus choice across the boundary,
 * and the reader returns a failure text for each malformed shape.
 */
#include "frame/frame.hpp"
#include "metrics/json.hpp"

namespace velka {

using nlohmann::ordered_json;

namespace {

// A point is written as a two-element array [lat, lon], not an object, wherever roads and the view
// centre use one.
ordered_json lat_lon(const LatLon& p) { return ordered_json::array({json_f64(p.lat), json_f64(p.lon)}); }

void to_json(ordered_json& j, const SiteInfo& s) {
  j = ordered_json::object();
  j["id"] = s.id;
  j["name"] = s.name;
  // kind indexes kSiteKindNames by the enum's underlying value, so the table needs an entry for
  // every SiteKind value, in enum order.
  j["kind"] = kSiteKindNames[static_cast<std::size_t>(s.kind)];
  j["lat"] = json_f64(s.lat);
  j["lon"] = json_f64(s.lon);
  j["radius"] = json_f32(s.radius);
  // A floor, when present, is a pair written as a two-element array; without one the key is still
  // written with null, so the key set of a site does not vary.
  j["floor"] = s.floor ? ordered_json::array({json_f32(s.floor->first), json_f32(s.floor->second)})
                       : ordered_json(nullptr);
  j["capacity"] = s.capacity;
  j["designated"] = s.designated;
  j["peak_observed"] = s.peak_observed ? ordered_json(*s.peak_observed) : ordered_json(nullptr);
  j["starlink_from_h"] = json_f32(s.starlink_from_h);
  j["note"] = s.note ? ordered_json(*s.note) : ordered_json(nullptr);
}

void to_json(ordered_json& j, const SettlementInfo& s) {
  j = ordered_json::object();
  j["name"] = s.name;
  j["lat"] = json_f64(s.lat);
  j["lon"] = json_f64(s.lon);
  j["pop"] = s.pop;
  j["radius"] = json_f32(s.radius);
}

void to_json(ordered_json& j, const RoadInfo& r) {
  j = ordered_json::object();
  ordered_json geom = ordered_json::array();
  // Geometry points keep their order, and an empty geometry gives an empty array rather than null.
  for (const LatLon& p : r.geom) geom.push_back(lat_lon(p));
  j["geom"] = std::move(geom);
  j["name"] = r.name;
  j["a"] = lat_lon(r.a);
  j["b"] = lat_lon(r.b);
  j["cut_from_h"] = json_f32(r.cut_from_h);
  j["cut_until_h"] = json_f32(r.cut_until_h);
  j["foot_ok"] = r.foot_ok;
  j["cause"] = r.cause;
}

void to_json(ordered_json& j, const TowerInfo& t) {
  j = ordered_json::object();
  j["lat"] = json_f64(t.lat);
  j["lon"] = json_f64(t.lon);
  j["carrier"] = t.carrier ? ordered_json(*t.carrier) : ordered_json(nullptr);
  j["radius"] = json_f32(t.radius);
  j["temporary"] = t.temporary;
  j["name"] = t.name;
  j["from_h"] = json_f32(t.from_h);
  j["until_h"] = json_f32(t.until_h);
}

void to_json(ordered_json& j, const NameId& n) { j = ordered_json{{"id", n.id}, {"name", n.name}}; }

void to_json(ordered_json& j, const SiteStatus& s) {
  j = ordered_json::object();
  j["present"] = s.present;
  j["peak"] = s.peak;
  j["water_days"] = json_f32(s.water_days);
  j["food_days"] = json_f32(s.food_days);
  j["internet"] = s.internet;
  j["starlink"] = s.starlink;
  j["known"] = s.known;
  // short is a C++ keyword, hence the member name short_ behind the JSON key short.
  j["short"] = s.short_;
  j["need"] = s.need;
  j["surplus"] = s.surplus;
  j["board"] = s.board;
}

void to_json(ordered_json& j, const MsgInfo& m) {
  j = ordered_json::object();
  j["id"] = m.id;
  // The kind is written twice: as its name for matching and as its label for display.
  j["kind"] = name_of(m.kind);
  j["label"] = label_of(m.kind);
  j["text"] = m.text;
  j["created_h"] = json_f32(m.created_h);
  j["internet_h"] = json_f32(m.internet_h);
  j["hq_h"] = json_f32(m.hq_h);
  j["ops_h"] = json_f32(m.ops_h);
  j["sns_h"] = json_f32(m.sns_h);
  j["mesh_h"] = json_f32(m.mesh_h);
  j["reach"] = m.reach;
  j["via_mesh"] = m.via_mesh;
  j["lat"] = json_f64(m.lat);
  j["lon"] = json_f64(m.lon);
  j["fake"] = m.fake;
}

// The unqualified to_json call is resolved when the template is instantiated, so overloads
// declared later in namespace velka, such as the one for SimEvent, are found through argument
// lookup.
template <class T>
ordered_json list(const std::vector<T>& items) {
  ordered_json out = ordered_json::array();
  for (const T& item : items) {
    ordered_json j;
    to_json(j, item);
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace

void to_json(ordered_json& j, const SimEvent& e) {
  j = ordered_json::object();
  j["t"] = json_f32(e.t);
  j["kind"] = name_of(e.kind);
  j["label"] = e.label;
  j["severity"] = e.severity;
  j["text"] = e.text;
  j["lat"] = json_f64(e.lat);
  j["lon"] = json_f64(e.lon);
  j["count"] = e.count;
}

void to_json(ordered_json& j, const StaticInfo& info) {
  j = ordered_json::object();
  j["id"] = info.id;
  j["name"] = info.name;
  j["description"] = info.description;
  j["start"] = info.start;
  j["duration_h"] = json_f64(info.duration_h);
  // view and projection are nested objects built inline, and their doubles pass through json_f64,
  // so a non-finite value there is written as null.
  j["view"] = ordered_json{{"center", lat_lon(info.view.center)},
                           {"zoom", json_f64(info.view.zoom)},
                           {"max_zoom", json_f64(info.view.max_zoom)}};
  j["projection"] = ordered_json{{"lat0", json_f64(info.projection.lat0)},
                                 {"lon0", json_f64(info.projection.lon0)},
                                 {"kx", json_f64(info.projection.kx)},
                                 {"ky", json_f64(info.projection.ky)}};
  j["params"] = params_to_json(info.params);
  j["sites"] = list(info.sites);
  j["settlements"] = list(info.settlements);
  j["roads"] = list(info.roads);
  j["towers"] = list(info.towers);
  j["carriers"] = list(info.carriers);
  j["zones"] = list(info.zones);
  ordered_json kinds = ordered_json::array();
  // Writes one entry per MsgKind value from 0 to kMsgKinds - 1 by casting the index, which relies
  // on the enum values being contiguous from 0.
  for (std::size_t k = 0; k < kMsgKinds; ++k) {
    const auto kind = static_cast<MsgKind>(k);
    kinds.push_back(ordered_json{{"id", name_of(kind)}, {"label", label_of(kind)}, {"priority", priority_of(kind)}});
  }
  j["msg_kinds"] = std::move(kinds);
  ordered_json sources = ordered_json::array();
  // Each source becomes a small {label, url} object, in the order of info.sources.
  for (const SourceRef& s : info.sources) sources.push_back(ordered_json{{"label", s.label}, {"url", s.url}});
  j["sources"] = std::move(sources);
  j["notes"] = info.notes;
  j["victims"] = info.victims;
}

void to_json(ordered_json& j, const Status& s) {
  j = ordered_json::object();
  j["t"] = json_f32(s.t);
  j["label"] = s.label;
  j["done"] = s.done;
  j["now"] = s.now;
  // Counters use the to_json overload from metrics/json.
  j["counters"] = s.counters;
  ordered_json towers = ordered_json::array();
  // towers_up is copied element by element into a JSON array of booleans, one per tower in tower
  // order.
  for (bool up : s.towers_up) towers.push_back(up);
  j["towers_up"] = std::move(towers);
  ordered_json roads = ordered_json::array();
  // Each road is a [cut, believed] pair of booleans in edge order, as produced by road_status.
  for (const auto& [cut, believed] : s.roads) roads.push_back(ordered_json::array({cut, believed}));
  j["roads"] = std::move(roads);
  j["sites"] = list(s.sites);
  j["events"] = list(s.events);
  // The totals give the full list lengths, so a client can pass them back as the next events_from
  // and series_from offsets.
  j["events_total"] = s.events_total;
  j["series"] = list(s.series);
  j["series_total"] = s.series_total;
  j["messages"] = list(s.messages);
  // messages_total counts every message, while messages holds only the newest ones.
  j["messages_total"] = s.messages_total;
  j["sd_demand"] = json_f64(s.sd_demand);
  j["sd_capacity"] = json_f64(s.sd_capacity);
  j["depot_water"] = json_f64(s.depot_water);
}

// A kind focus stores the kind as its numeric value, so it is cast back to MsgKind to write its
// name; a message focus writes the id number itself.
ordered_json focus_to_json(const std::optional<Focus>& focus) {
  if (!focus) return nullptr;
  if (focus->type == Focus::Type::message) return ordered_json{{"type", "message"}, {"value", focus->value}};
  return ordered_json{{"type", "kind"}, {"value", name_of(static_cast<MsgKind>(focus->value))}};
}

// Reads plain nlohmann::json, unlike the ordered writers. Null means no focus; otherwise it needs
// an object whose string type is kind or message, with a value of the matching shape.
Result<std::optional<Focus>> focus_from_json(const nlohmann::json& j) {
  if (j.is_null()) return std::optional<Focus>{};
  if (!j.is_object()) return fail("invalid type: expected a focus object or null");
  const auto type = j.find("type");
  if (type == j.end()) return fail("missing field `type`");
  // value is looked up early but only required once type is known, so an unknown type reports the
  // type error even when value is missing.
  const auto value = j.find("value");
  if (!type->is_string()) return fail("invalid type: expected a string for `type`");
  if (*type == "kind") {
    if (value == j.end()) return fail("missing field `value`");
    if (!value->is_string()) return fail("invalid type: expected a message kind name for `value`");
    const auto kind = msg_kind_from_name(value->get_ref<const std::string&>());
    if (!kind) return fail("unknown variant `" + value->get<std::string>() + "` for a message kind");
    return std::optional<Focus>{Focus::of_kind(*kind)};
  }
  if (*type == "message") {
    if (value == j.end()) return fail("missing field `value`");
    // Only non-negative integers up to 4294967295 pass: 5 gives message 5, while -1, 2.5 or
    // 4294967296 fail with the same text.
    if (!value->is_number_unsigned() || value->get<std::uint64_t>() > 0xFFFFFFFFull)
      return fail("invalid type: expected a message id (u32) for `value`");
    return std::optional<Focus>{Focus::of_message(value->get<std::uint32_t>())};
  }
  // An unknown type echoes the given string in the failure text.
  return fail("unknown variant `" + type->get<std::string>() + "`, expected `kind` or `message`");
}

}  // namespace velka
