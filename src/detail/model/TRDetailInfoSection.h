#pragma once

#include <cstdint>

// The fixed sections of the detail screen: every item has all 18 in this
// order; a section that does not apply has no rows.
enum TRDetailInfoSection : int64_t {
    TRDetailInfoSectionTitle = 0,
    TRDetailInfoSectionImage = 1,
    TRDetailInfoSectionNotes = 2,
    TRDetailInfoSectionOperations = 3,
    TRDetailInfoSectionTextContent = 4,
    TRDetailInfoSectionInformations = 5,
    TRDetailInfoSectionConditionExpression = 6,
    TRDetailInfoSectionStyles = 7,
    TRDetailInfoSectionFields = 8,
    TRDetailInfoSectionSubItems = 9,
    TRDetailInfoSectionCustomProperties = 10,
    TRDetailInfoSectionParameters = 11,
    TRDetailInfoSectionTags = 12,
    TRDetailInfoSectionAssociatedFeatureClass = 13,
    TRDetailInfoSectionClassRelations = 14,
    TRDetailInfoSectionParent = 15,
    TRDetailInfoSectionLinks = 16,
    TRDetailInfoSectionBottom = 17,
};

inline constexpr int64_t TRDetailInfoSectionCount = 18;

// How the detail screen was opened.
enum TRDetailOpenMode : int32_t {
    TRDetailOpenModeNone = 0,
    // As view and edit, plus the distance from the current position.
    TRDetailOpenModeViewWithDistance = 1,
    TRDetailOpenModeEditWithDistance = 2,
    TRDetailOpenModeView = 3,
    TRDetailOpenModeEdit = 4,
    // A newly created item: starts editing, leaving edit mode closes.
    TRDetailOpenModeNewItem = 5,
};
