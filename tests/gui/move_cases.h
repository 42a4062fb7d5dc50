#pragma once

// Moves whose paths are hard to show: long names that make a path wrap, right-to-left folder
// names, and both. The paths are under an authorized folder.

namespace mirval::testing {

struct MoveCase {
  const char* name;
  const char* source;
  const char* destination;
};

inline constexpr MoveCase HARD_MOVES[] = {
    {"long",
     "/Clients and partners - contracts, invoices and letters 2019-2026/Northwind Trading "
     "Company (archived projects)/Quarterly reviews and board presentations/review-notes.txt",
     "/Everything that went to the accountants before the audit of the year/2026 second "
     "half/Originals kept for ten years/review-notes.txt"},
    {"right_to_left", "/مستندات العمل/تقارير/ملخص.txt", "/ארכיון/דוחות שנתיים/ملخص.txt"},
    {"long_right_to_left",
     "/مستندات العمل المشتركة مع الشركاء/تقارير الربع الأول والثاني والثالث/النسخ "
     "النهائية المعتمدة/summary-final.txt",
     "/ארכיון המסמכים של המחלקה/דוחות שנתיים שנשלחו לרואי החשבון/summary-final.txt"},
};

}  // namespace mirval::testing
