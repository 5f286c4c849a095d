// SPDX-License-Identifier: BSD-2-Clause
// The EFI 1.10 interface record, "eng", that both driver images publish. Each image links one
// entry source, which includes this once, so the record is defined once in every image.
#ifndef COLLATION_RECORD_H
#define COLLATION_RECORD_H

#include "Collation.h"

static const EFI_GUID UnicodeCollationProtocolGuid = EFI_UNICODE_COLLATION_PROTOCOL_GUID;

static const CHAR8 SupportedLanguages[] = "eng";

// Constant-initialised: the image has no runtime to run a dynamic initialiser.
extern "C" constinit const EFI_UNICODE_COLLATION_PROTOCOL CollationInterface = {
    StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, (CHAR8 *)SupportedLanguages,
};

#endif
