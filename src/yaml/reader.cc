#include "yaml/reader.h"

#include <libfyaml.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

#include "support/utf8.h"
#include "yaml/position_index.h"
#include "yaml/scalar_typing.h"

namespace tamso::yaml {

Error ReadError::to_error() const {
  return Error(fmt::format("{} at line {} column {}", message, mark.line, mark.column));
}

namespace {

struct DiagDeleter {
  void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};
struct ParserDeleter {
  void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};

// An event borrowed from its parser and handed back on destruction.
class EventHandle {
 public:
  EventHandle(fy_parser* parser, fy_event* event) : parser_(parser), event_(event) {}
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;
  ~EventHandle() { fy_parser_event_free(parser_, event_); }
  fy_event* get() const { return event_; }
  explicit operator bool() const { return event_ != nullptr; }

 private:
  fy_parser* parser_;
  fy_event* event_;
};

// Diagnostics are collected, never printed: libraries do not write to the terminal.
void discard_output(fy_diag*, void*, const char*, size_t) {}

struct ByteRange {
  std::size_t start;
  std::size_t end;
};

std::optional<ByteRange> token_range(fy_token* token) {
  if (token == nullptr) return std::nullopt;
  const fy_mark* start = fy_token_start_mark(token);
  const fy_mark* end = fy_token_end_mark(token);
  if (start == nullptr || end == nullptr) return std::nullopt;
  return ByteRange{start->input_pos, std::max(start->input_pos, end->input_pos)};
}

// Valid while the token's event is held.
std::string_view token_view(fy_token* token) {
  size_t length = 0;
  const char* text = fy_token_get_text(token, &length);
  return text == nullptr ? std::string_view() : std::string_view(text, length);
}

std::string token_text(fy_token* token) { return std::string(token_view(token)); }

const std::string* string_key(const Node& key) {
  const Scalar* scalar = key.if_value();
  return scalar == nullptr ? nullptr : std::get_if<std::string>(scalar);
}

// A node's tag and anchor, written in front of it.
struct Properties {
  std::optional<std::string> tag;
  std::optional<std::string> anchor;
  std::size_t anchor_start = 0;
  std::optional<std::size_t> start;
  std::size_t end = 0;

  void take(fy_token* token) {
    if (const auto range = token_range(token)) {
      start = start ? std::min(*start, range->start) : range->start;
      end = std::max(end, range->end);
    }
  }
};

Properties read_properties(fy_token* anchor, fy_token* tag) {
  Properties properties;
  properties.take(anchor);
  properties.take(tag);
  if (tag != nullptr) properties.tag = token_text(tag);
  if (anchor != nullptr) {
    properties.anchor = token_text(anchor);
    if (const auto range = token_range(anchor)) properties.anchor_start = range->start > 0 ? range->start - 1 : 0;  // the "&"
  }
  return properties;
}

// What an anchored node costs each time an alias repeats it.
struct Anchored {
  Node node;
  std::size_t nodes = 0;  // the node and everything inside it
  std::size_t depth = 0;  // collection levels, 0 for a scalar
};

// Counts `node`'s nodes and collection levels; the tree's depth is bounded, so is the recursion.
void measure(const Node& node, std::size_t level, Anchored& into) {
  ++into.nodes;
  if (const auto* items = node.if_sequence()) {
    into.depth = std::max(into.depth, level + 1);
    for (const Node& item : *items) measure(item, level + 1, into);
  } else if (const Mapping* mapping = node.if_mapping()) {
    into.depth = std::max(into.depth, level + 1);
    for (const MappingEntry& entry : mapping->entries()) {
      measure(entry.key, level + 1, into);
      measure(entry.value, level + 1, into);
    }
  } else if (const Tagged* tagged = node.if_tagged()) {
    measure(tagged->inner, level, into);
  }
}

// A "<<" key's source, waiting for its mapping to end: the entries of `source` go in before the
// explicit entry at `position`.
struct MergeSource {
  std::size_t position;
  Node source;
};

// Keys already placed in a mapping being merged into, looked up by content.
class KeySet {
 public:
  bool contains(const Node& key) const {
    const auto [first, last] = keys_.equal_range(key.content_hash());
    return std::any_of(first, last, [&](const auto& entry) { return entry.second->same_content(key); });
  }
  // `key` must outlive the set.
  void insert(const Node& key) { keys_.emplace(key.content_hash(), &key); }

 private:
  std::unordered_multimap<std::size_t, const Node*> keys_;
};

// The entries of a mapping with "<<" keys: the merged mappings' entries stand where their "<<"
// key was written, each key once; an explicit key wins over a merged one, an earlier merged
// mapping over a later one.
std::vector<MappingEntry> merge_entries(std::vector<MappingEntry> explicit_entries, const std::vector<MergeSource>& merges) {
  KeySet placed;
  for (const MappingEntry& entry : explicit_entries) placed.insert(entry.key);
  std::vector<std::pair<std::size_t, const MappingEntry*>> picked;
  const auto pick_from = [&](std::size_t position, const Mapping& mapping) {
    for (const MappingEntry& entry : mapping.entries()) {
      if (placed.contains(entry.key)) continue;
      placed.insert(entry.key);
      picked.emplace_back(position, &entry);
    }
  };
  for (const MergeSource& merge : merges) {
    if (const Mapping* mapping = merge.source.if_mapping()) {
      pick_from(merge.position, *mapping);
    } else {
      for (const Node& item : *merge.source.if_sequence()) pick_from(merge.position, *item.if_mapping());
    }
  }
  std::vector<MappingEntry> entries;
  entries.reserve(explicit_entries.size() + picked.size());
  auto next = picked.begin();
  for (std::size_t i = 0; i <= explicit_entries.size(); ++i) {
    for (; next != picked.end() && next->first == i; ++next) entries.push_back(*next->second);
    if (i < explicit_entries.size()) entries.push_back(std::move(explicit_entries[i]));
  }
  return entries;
}

// An open collection. Its children so far are the builder's pending items or entries from `first`
// on: nested collections are closed before their parent goes on, so each frame's children lie together.
struct Frame {
  bool is_mapping = false;
  bool flow = false;
  Properties properties;
  std::optional<std::size_t> start;  // byte of the collection itself, properties excluded
  Mark start_mark;                   // taken with `start`, while the reader is still near it
  std::size_t last_child_end = 0;
  std::size_t first = 0;
  std::optional<Node> key;
  bool key_is_merge = false;          // the pending key is a plain "<<"
  std::vector<MergeSource> merges;    // in the order written
  KeyIndex string_keys;  // over the entries with string keys, once there are enough of them to pay off
  std::unordered_multimap<std::size_t, std::size_t> other_keys;  // content hash -> entry, for non-string keys
};

// Below this many entries a duplicate key is searched by a scan.
constexpr std::size_t kScanLimit = 8;

class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, const PositionIndex& index, ReadOptions options)
      : text_(text), index_(index), options_(options), keeps_anchors_(text.find('*') != std::string_view::npos) {}

  std::optional<ReadError> handle(fy_event* event);
  std::vector<Node> take_documents() { return std::move(documents_); }

 private:
  std::optional<ReadError> on_scalar(fy_event* event);
  std::optional<ReadError> on_collection_start(fy_event* event, bool is_mapping);
  std::optional<ReadError> on_collection_end(fy_event* event);
  std::optional<ReadError> on_alias(fy_event* event);
  std::optional<ReadError> remember(const Properties& properties, const Node& node);
  std::optional<ReadError> add(Node node, std::size_t end, bool merge_key = false);
  std::optional<ReadError> add_merge(Frame& frame, Node source);
  std::optional<ReadError> check_duplicate(Frame& frame, const Node& key);
  bool has_string_key(Frame& frame, const std::string& key);
  Node scalar_of(fy_token* value, std::string_view text, Span span) const;

  Span span(std::size_t start, std::size_t end) const { return Span{index_.mark_at(start), index_.mark_at(end)}; }
  std::size_t empty_node_position() const;
  ByteRange scalar_range(fy_token* value, const Properties& properties) const;
  std::string_view scalar_text(fy_token* value) const;
  Node apply_tag(const Properties& properties, Node untagged, std::size_t start, std::size_t end) const;

  std::string_view text_;
  const PositionIndex& index_;
  ReadOptions options_;
  std::vector<Frame> stack_;
  std::vector<Node> pending_items_;
  std::vector<MappingEntry> pending_entries_;
  std::optional<Node> root_;
  std::vector<Node> documents_;
  std::size_t last_end_ = 0;  // end of the last token seen, where an empty node is placed
  // Anchors are kept only when the text could hold an alias: a copy of each anchored node.
  bool keeps_anchors_;
  std::unordered_map<std::string, Anchored> anchors_;
  std::size_t expanded_ = 0;  // nodes copied for anchors and aliases so far
};

std::optional<ReadError> TreeBuilder::handle(fy_event* event) {
  std::optional<ReadError> error;
  switch (event->type) {
    case FYET_DOCUMENT_START:
      root_.reset();
      anchors_.clear();  // anchors belong to their document
      break;
    case FYET_DOCUMENT_END:
      documents_.push_back(root_ ? std::move(*root_) : Node(span(last_end_, last_end_)));
      root_.reset();
      break;
    case FYET_SCALAR: error = on_scalar(event); break;
    case FYET_ALIAS: error = on_alias(event); break;
    case FYET_SEQUENCE_START: error = on_collection_start(event, false); break;
    case FYET_MAPPING_START: error = on_collection_start(event, true); break;
    case FYET_SEQUENCE_END:
    case FYET_MAPPING_END: error = on_collection_end(event); break;
    default: break;
  }
  if (const fy_mark* end = fy_event_end_mark(event)) last_end_ = std::max(last_end_, end->input_pos);
  return error;
}

// An empty node stands right after the indicator (":", "-", "?") that introduced it.
std::size_t TreeBuilder::empty_node_position() const {
  std::size_t at = last_end_;
  while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
  if (at < text_.size() && (text_[at] == ':' || text_[at] == '-' || text_[at] == '?')) return at + 1;
  return last_end_;
}

ByteRange TreeBuilder::scalar_range(fy_token* value, const Properties& properties) const {
  const auto range = token_range(value);
  if (!range) {
    const std::size_t at = properties.start ? properties.end : empty_node_position();
    return ByteRange{at, at};
  }
  ByteRange result = *range;
  switch (fy_token_scalar_style(value)) {
    case FYSS_SINGLE_QUOTED:
    case FYSS_DOUBLE_QUOTED: {
      const char quote = fy_token_scalar_style(value) == FYSS_SINGLE_QUOTED ? '\'' : '"';
      if (result.start > 0 && text_[result.start - 1] == quote) --result.start;
      if (result.end < text_.size() && text_[result.end] == quote) ++result.end;
      break;
    }
    case FYSS_LITERAL:
    case FYSS_FOLDED: {
      // The token covers the content lines only; the node starts at its "|" or ">" indicator, the
      // first one after whatever came before it (a comment may only follow the indicator).
      const std::size_t from = std::max(last_end_, properties.start ? properties.end : 0);
      const std::size_t indicator = text_.substr(0, result.start).find_first_of("|>", from);
      if (indicator != std::string_view::npos) result.start = indicator;
      break;
    }
    default: break;
  }
  return result;
}

Node TreeBuilder::apply_tag(const Properties& properties, Node untagged, std::size_t start, std::size_t end) const {
  if (!properties.tag) return untagged;
  const Span outer = span(std::min(start, properties.start.value_or(start)), end);
  const auto typing = core_tag_typing(*properties.tag);
  if (!typing) return Node::tagged(*properties.tag, std::move(untagged), outer);
  const bool fits = *typing == TagTyping::NonSpecific ||
                    (*typing == TagTyping::Sequence && untagged.kind() == NodeKind::Sequence) ||
                    (*typing == TagTyping::Mapping && untagged.kind() == NodeKind::Mapping);
  return fits ? untagged : Node::bad_value(outer);
}

// A scalar on one line with nothing to unescape or unfold is its own source text, which saves
// libfyaml composing a copy; any other scalar is taken from libfyaml.
std::string_view TreeBuilder::scalar_text(fy_token* value) const {
  const auto range = token_range(value);
  if (!range) return token_view(value);
  const std::string_view raw = text_.substr(range->start, range->end - range->start);
  bool (*special)(char) = nullptr;
  switch (fy_token_scalar_style(value)) {
    case FYSS_PLAIN: special = [](char c) { return c == '\n' || c == '\r'; }; break;
    case FYSS_SINGLE_QUOTED: special = [](char c) { return c == '\n' || c == '\r' || c == '\''; }; break;
    case FYSS_DOUBLE_QUOTED: special = [](char c) { return c == '\n' || c == '\r' || c == '\\' || c == '"'; }; break;
    default: return token_view(value);
  }
  if (std::any_of(raw.begin(), raw.end(), special)) return token_view(value);
  return raw;
}

Node TreeBuilder::scalar_of(fy_token* value, std::string_view text, Span span) const {
  if (fy_token_scalar_style(value) != FYSS_PLAIN) return Node::value(std::string(text), span);
  if (options_.keep_plain_text) return Node::representation(std::string(text), span);
  return Node::value(resolve_plain_scalar(text), span);
}

std::optional<ReadError> TreeBuilder::on_scalar(fy_event* event) {
  const Properties properties = read_properties(event->scalar.anchor, event->scalar.tag);
  const ByteRange range = scalar_range(event->scalar.value, properties);
  const std::string_view text = scalar_text(event->scalar.value);
  Node node;
  bool merge_key = false;
  if (!properties.tag) {
    const std::size_t start = std::min(range.start, properties.start.value_or(range.start));
    const bool plain = fy_token_scalar_style(event->scalar.value) == FYSS_PLAIN;
    // Only a plain "<<" is the merge key; a quoted one is an ordinary string.
    merge_key = plain && text == "<<";
    node = scalar_of(event->scalar.value, text, span(start, range.end));
  } else {
    const Span outer = span(std::min(range.start, properties.start.value_or(range.start)), range.end);
    const auto typing = core_tag_typing(*properties.tag);
    if (!typing) {
      Node untagged = scalar_of(event->scalar.value, text, span(range.start, range.end));
      node = Node::tagged(*properties.tag, std::move(untagged), outer);
    } else {
      auto typed = typed_scalar(*typing, text);
      node = typed ? Node::value(std::move(*typed), outer) : Node::bad_value(outer);
    }
  }
  if (auto error = remember(properties, node)) return error;
  return add(std::move(node), range.end, merge_key);
}

// Keeps a copy of an anchored node for the aliases that may follow; the copy counts against the
// expansion limit like an alias's, so that nested anchors cannot multiply a large text either.
std::optional<ReadError> TreeBuilder::remember(const Properties& properties, const Node& node) {
  if (!properties.anchor || !keeps_anchors_) return std::nullopt;
  Anchored anchored;
  measure(node, 0, anchored);
  expanded_ += anchored.nodes;
  if (expanded_ > kMaxAliasExpansion) {
    return ReadError{fmt::format("The anchor '&{}' makes the document expand beyond {} nodes", *properties.anchor,
                                 kMaxAliasExpansion),
                     index_.mark_at(properties.anchor_start)};
  }
  anchored.node = node;
  anchors_.insert_or_assign(*properties.anchor, std::move(anchored));
  return std::nullopt;
}

// An alias stands for a copy of its anchor's node, which keeps the positions of the text that
// holds the value.
std::optional<ReadError> TreeBuilder::on_alias(fy_event* event) {
  auto range = token_range(event->alias.anchor).value_or(ByteRange{last_end_, last_end_});
  if (range.start > 0 && text_[range.start - 1] == '*') --range.start;
  const Mark at = index_.mark_at(range.start);
  const std::string name = token_text(event->alias.anchor);
  const auto found = anchors_.find(name);
  if (found == anchors_.end()) {
    return ReadError{fmt::format("The alias '*{}' refers to no anchor written before it", name), at};
  }
  const Anchored& anchored = found->second;
  if (stack_.size() + anchored.depth > kMaxNestingDepth) {
    return ReadError{fmt::format("The alias '*{}' nests collections deeper than {} levels", name, kMaxNestingDepth), at};
  }
  expanded_ += anchored.nodes;
  if (expanded_ > kMaxAliasExpansion) {
    return ReadError{fmt::format("The alias '*{}' makes the document expand beyond {} nodes", name, kMaxAliasExpansion), at};
  }
  // An alias in key position is never the merge key, whatever its anchor holds.
  return add(anchored.node, range.end);
}

std::optional<ReadError> TreeBuilder::on_collection_start(fy_event* event, bool is_mapping) {
  std::optional<std::size_t> start;
  if (const fy_mark* mark = fy_event_start_mark(event)) start = mark->input_pos;
  if (stack_.size() >= kMaxNestingDepth) {
    const std::size_t at = start.value_or(last_end_);
    return ReadError{fmt::format("Collections are nested deeper than {} levels", kMaxNestingDepth), index_.mark_at(at)};
  }
  Frame& frame = stack_.emplace_back();
  frame.is_mapping = is_mapping;
  fy_token* opener = is_mapping ? event->mapping_start.mapping_start : event->sequence_start.sequence_start;
  frame.properties = is_mapping ? read_properties(event->mapping_start.anchor, event->mapping_start.tag)
                                : read_properties(event->sequence_start.anchor, event->sequence_start.tag);
  if (opener != nullptr) {
    const fy_token_type type = fy_token_get_type(opener);
    frame.flow = type == FYTT_FLOW_MAPPING_START || type == FYTT_FLOW_SEQUENCE_START;
  }
  frame.start = start;
  if (start) frame.start_mark = index_.mark_at(*start);
  frame.first = is_mapping ? pending_entries_.size() : pending_items_.size();
  return std::nullopt;
}

std::optional<ReadError> TreeBuilder::on_collection_end(fy_event* event) {
  Frame& frame = stack_.back();
  const std::size_t start = frame.start.value_or(frame.properties.start ? frame.properties.end : last_end_);
  std::size_t end = std::max(start, frame.last_child_end);
  if (frame.flow) {
    if (const fy_mark* mark = fy_event_end_mark(event)) end = std::max(start, mark->input_pos);
  }
  const Span whole{frame.start ? frame.start_mark : index_.mark_at(start), index_.mark_at(end)};
  Node untagged;
  if (frame.is_mapping) {
    const auto first = pending_entries_.begin() + static_cast<std::ptrdiff_t>(frame.first);
    std::vector<MappingEntry> entries(std::make_move_iterator(first), std::make_move_iterator(pending_entries_.end()));
    pending_entries_.erase(first, pending_entries_.end());
    if (!frame.merges.empty()) entries = merge_entries(std::move(entries), frame.merges);
    untagged = Node::mapping(Mapping(std::move(entries)), whole);
  } else {
    const auto first = pending_items_.begin() + static_cast<std::ptrdiff_t>(frame.first);
    std::vector<Node> items(std::make_move_iterator(first), std::make_move_iterator(pending_items_.end()));
    pending_items_.erase(first, pending_items_.end());
    untagged = Node::sequence(std::move(items), whole);
  }
  Node node = apply_tag(frame.properties, std::move(untagged), start, end);
  const Properties properties = std::move(frame.properties);
  stack_.pop_back();
  if (auto error = remember(properties, node)) return error;
  return add(std::move(node), end);
}

bool TreeBuilder::has_string_key(Frame& frame, const std::string& key) {
  const std::size_t count = pending_entries_.size() - frame.first;
  const MappingEntry* entries = pending_entries_.data() + frame.first;
  if (frame.string_keys.empty()) {
    if (count < kScanLimit) {
      return std::any_of(entries, entries + count, [&](const MappingEntry& entry) {
        const std::string* text = string_key(entry.key);
        return text != nullptr && *text == key;
      });
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (const std::string* text = string_key(entries[i].key)) frame.string_keys.insert(KeyIndex::hash(*text), i);
    }
  }
  return frame.string_keys.find(KeyIndex::hash(key), [&](std::size_t i) { return *string_key(entries[i].key) == key; }) >= 0;
}

std::optional<ReadError> TreeBuilder::check_duplicate(Frame& frame, const Node& key) {
  if (const std::string* text = string_key(key)) {
    if (!has_string_key(frame, *text)) return std::nullopt;
    return ReadError{fmt::format("Duplicate mapping key '{}'", *text), key.span().start};
  }
  const std::size_t hash = key.content_hash();
  const auto [first, last] = frame.other_keys.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (pending_entries_[frame.first + it->second].key.same_content(key)) {
      if (const std::string* text = key.if_representation()) {
        return ReadError{fmt::format("Duplicate mapping key '{}'", *text), key.span().start};
      }
      return ReadError{"Duplicate mapping key", key.span().start};
    }
  }
  frame.other_keys.emplace(hash, pending_entries_.size() - frame.first);
  return std::nullopt;
}

std::optional<ReadError> TreeBuilder::add(Node node, std::size_t end, bool merge_key) {
  if (stack_.empty()) {
    root_ = std::move(node);
    return std::nullopt;
  }
  Frame& frame = stack_.back();
  if (!frame.start) {
    frame.start = std::min(end, static_cast<std::size_t>(node.span().start.index));
    frame.start_mark = index_.mark_at(*frame.start);
  }
  frame.last_child_end = std::max(frame.last_child_end, end);
  if (!frame.is_mapping) {
    pending_items_.push_back(std::move(node));
    return std::nullopt;
  }
  if (!frame.key) {
    frame.key_is_merge = merge_key;
    if (!frame.key_is_merge) {
      if (auto duplicate = check_duplicate(frame, node)) return duplicate;
    }
    frame.key = std::move(node);
    return std::nullopt;
  }
  if (frame.key_is_merge) {
    frame.key.reset();
    return add_merge(frame, std::move(node));
  }
  pending_entries_.emplace_back(std::move(*frame.key), std::move(node));
  frame.key.reset();
  if (!frame.string_keys.empty()) {
    const std::size_t position = pending_entries_.size() - 1 - frame.first;
    if (const std::string* text = string_key(pending_entries_.back().key)) frame.string_keys.insert(KeyIndex::hash(*text), position);
  }
  return std::nullopt;
}

std::optional<ReadError> TreeBuilder::add_merge(Frame& frame, Node source) {
  bool fits = source.kind() == NodeKind::Mapping;
  if (const auto* items = source.if_sequence()) {
    fits = std::all_of(items->begin(), items->end(), [](const Node& item) { return item.kind() == NodeKind::Mapping; });
  }
  if (!fits) return ReadError{"The merge key '<<' takes a mapping or a list of mappings", source.span().start};
  frame.merges.push_back(MergeSource{pending_entries_.size() - frame.first, std::move(source)});
  return std::nullopt;
}

ReadError parser_error(fy_diag* diag, const PositionIndex& index, std::size_t fallback) {
  void* iterator = nullptr;
  while (const fy_diag_error* error = fy_diag_errors_iterate(diag, &iterator)) {
    if (error->type != FYET_ERROR) continue;
    std::size_t byte = 0;
    if (const auto range = token_range(error->fyt)) byte = range->start;
    else byte = index.byte_at(static_cast<std::size_t>(std::max(error->line, 0)), static_cast<std::size_t>(std::max(error->column, 0)));
    return ReadError{error->msg != nullptr ? error->msg : "invalid YAML", index.mark_at(byte)};
  }
  return ReadError{"The YAML text could not be read", index.mark_at(fallback)};
}

}  // namespace

std::expected<std::vector<Node>, ReadError> read_documents(std::string_view text, ReadOptions options) {
  const PositionIndex index(text);
  if (const auto bad = index.ascii() ? std::nullopt : utf8::first_invalid(text)) {
    return std::unexpected(ReadError{"The text is not valid UTF-8", index.mark_at(*bad)});
  }
  // YAML does not allow control characters in a stream, and libfyaml 0.7.12 can crash on some of them.
  if (const std::size_t bad = first_non_printable(text); bad != std::string_view::npos) {
    return std::unexpected(ReadError{"The text holds a control character, which YAML does not allow", index.mark_at(bad)});
  }
  fy_diag_cfg diag_config;
  fy_diag_cfg_default(&diag_config);
  diag_config.fp = nullptr;
  diag_config.output_fn = discard_output;
  diag_config.colorize = false;
  const std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&diag_config));
  if (!diag) return std::unexpected(ReadError{"The YAML reader could not be created", Mark{}});
  fy_diag_set_collect_errors(diag.get(), true);

  fy_parse_cfg config{};
  config.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2);
  config.diag = diag.get();
  std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&config));
  if (!parser || fy_parser_set_string(parser.get(), text.data(), text.size()) != 0) {
    return std::unexpected(ReadError{"The YAML reader could not be created", Mark{}});
  }

  TreeBuilder builder(text, index, options);
  while (true) {
    const EventHandle event(parser.get(), fy_parser_parse(parser.get()));
    if (!event) break;
    if (auto error = builder.handle(event.get())) return std::unexpected(std::move(*error));
  }
  if (fy_parser_get_stream_error(parser.get())) {
    ReadError error = parser_error(diag.get(), index, text.size());
    // libfyaml 0.7.12 can crash in fy_parser_destroy (and in fy_parser_reset, the only other way to
    // free it) after an error about a tab used for indentation, which leaves its indent stack
    // broken. Such an error needs a tab in the text: only then is the parser kept (a few kilobytes)
    // rather than take the program down.
    if (text.find('\t') != std::string_view::npos) static_cast<void>(parser.release());
    return std::unexpected(std::move(error));
  }
  return builder.take_documents();
}

}  // namespace tamso::yaml
