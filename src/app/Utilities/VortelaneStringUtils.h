#pragma once

#include <QString>

/// The text without white space and line breaks at both ends.
QString vl_trim(const QString& text);
/// True when the trimmed text is empty.
bool vl_isEmpty(const QString& text);
bool vl_isNotEmpty(const QString& text);
