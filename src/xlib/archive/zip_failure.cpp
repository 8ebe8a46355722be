/*
 * Maps a failure's kind to one GBK text, splicing in the path or the inflate step's detail where
 * the wording needs them.
 */
#include "archive/zip_failure.h"

#include "archive/zip_messages.h"

namespace {
// `after` must begin with the closing bracket (A1 BF), since kParsePrefix ends with the opening
// one; the path goes between them byte for byte.
std::string parseText(const xFailure& failure, const std::string& after) {
    return zipmsg::kParsePrefix + failure.path + after;
}
}  // namespace

std::string zipFailureText(const xFailure& failure) {
    switch (failure.what) {
        case xFailureKind::NotSelf:
            return zipmsg::kNotSelf;
        case xFailureKind::CannotOpen:
            return zipmsg::kOpenPrefix + failure.path + zipmsg::kOpenSuffix;
        case xFailureKind::TooSmall:
            return parseText(failure, zipmsg::kTooSmallSuffix);
        case xFailureKind::BadHeader:
            return parseText(failure, zipmsg::kBadHeaderSuffix);
        case xFailureKind::TableTooLong:
        case xFailureKind::StoredTableOutOfMemory:
            return parseText(failure, zipmsg::kTableTooLongSuffix);
        case xFailureKind::TableInflate:
            return parseText(failure, zipmsg::kTableSuffix + failure.detail);
        case xFailureKind::TableOutOfMemory:
            // Both suffixes are plain char pointers, which cannot be added, so one becomes a
            // std::string first.
            return parseText(failure, std::string(zipmsg::kTableSuffix) + zipmsg::kBadDestination);
        case xFailureKind::OverlappingRecords:
            return parseText(failure, zipmsg::kOverlapSuffix);
        case xFailureKind::SizeBeyondDeflateBound:
        case xFailureKind::InflateFailed:
            return zipmsg::kInflateFailed;
        case xFailureKind::EmptyEntry:
        case xFailureKind::DestinationOutOfMemory:
            return zipmsg::kBadDestination;
        // A kind added to the enum without a case here lands silently in this branch and renders
        // no text.
        default:
            return std::string();
    }
}
