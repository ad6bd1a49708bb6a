#pragma once

#include <jsc/jsc.h>

#include <string>

// A script's value as the bridge reads it, in the UI process and the web-process extension alike:
// its text, "" for undefined, null or no value. Takes the value's reference.
inline std::string takeJSCValueText(JSCValue* value) {
  std::string text;
  if (!value) return text;
  if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars ? chars : "";
    g_free(chars);
  }
  g_object_unref(value);
  return text;
}
