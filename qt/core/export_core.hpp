/*
 * Exports the library's symbols while building it, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(VELLORA_CORE_BUILDING)
#define VELLORA_CORE_EXPORT Q_DECL_EXPORT
#else
#define VELLORA_CORE_EXPORT Q_DECL_IMPORT
#endif
