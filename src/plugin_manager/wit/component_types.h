#pragma once
// The component-model types of the world "tamso:plugins" as the host declares them: what the linker
// registers host functions with and what export lookups check plug-in functions against. Field, case
// and label orders are the WIT orders; the runtime compares them structurally.

#include "wasm/component/types.h"

namespace tamso::plugin_manager::wit {

namespace cm = wasm::component;

/// `string-value`.
const cm::ValTypePtr& string_value_type();
/// `data-value-inner`.
const cm::ValTypePtr& data_value_inner_type();
/// `data-value`.
const cm::ValTypePtr& data_value_type();
/// `task-result`.
const cm::ValTypePtr& task_result_type();
/// `manifest`.
const cm::ValTypePtr& manifest_type();
/// `operations-file`.
const cm::ValTypePtr& operations_file_type();
/// `log-level`.
const cm::ValTypePtr& log_level_type();

/// The host's resource type `file-handle`; one identity for the whole process.
const cm::ResourceTypePtr& file_handle_resource();

/// A function type from parameter types (named p0, p1, ...; names are never compared) and a result
/// type (null for none).
cm::FuncTypePtr func_type(std::vector<cm::ValTypePtr> params, cm::ValTypePtr result);

}  // namespace tamso::plugin_manager::wit
