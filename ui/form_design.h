#ifndef ZEMBREL_UI_FORM_DESIGN_H_
#define ZEMBREL_UI_FORM_DESIGN_H_

// The window as designed, shared by its two views (Qt's TForm1 and the Win32
// one): places and sizes in pixels at 96 dpi, the fonts, and the texts that
// the window shows of its own (the report's texts are the engine's,
// output/report_printer.h). Texts are UTF-8; each view converts them at its toolkit's
// call. No toolkit here.
namespace form_design {

// A place and size: the corner's left and top, then width and height.
struct Rect {
  int left;
  int top;
  int width;
  int height;
};

// The window's outer frame on the screen.
inline constexpr Rect kForm{169, 78, 435, 300};
// Memo1's place in the client area below the menu bar; the window's resizes
// keep the margins it leaves.
inline constexpr Rect kMemo{32, 40, 361, 201};

// The fonts' character height, and their families: the form's and the
// memo's, with the IPA fonts that stand in for them where they are missing
// (Debian's fonts-ipafont-gothic).
inline constexpr int kFontPixels = 13;
inline constexpr const char* kFormFont = "ＭＳ ゴシック";
inline constexpr const char* kFormFontFallback = "IPAGothic";
inline constexpr const char* kMemoFont = "ＭＳ Ｐゴシック";
inline constexpr const char* kMemoFontFallback = "IPAPGothic";

// The title of the window, of the progress window and of message boxes.
inline constexpr const char* kTitle = "Zembrel";

// The menu's captions and the progress window's button.
inline constexpr const char* kFileCaption = "ﾌｧｲﾙ";
inline constexpr const char* kOpenCaption = "開く";
inline constexpr const char* kCloseCaption = "閉じる";
inline constexpr const char* kCopyCaption = "ｸﾘｯﾌﾟﾎﾞｰﾄﾞへｺﾋﾟｰ";
inline constexpr const char* kCancelCaption = "ｷｬﾝｾﾙ";

// How long the notice that Copy cut the report stays up, and its distance
// from the edges of the client area.
inline constexpr int kCutNoticeMs = 10000;
inline constexpr int kNoticeMargin = 4;

}  // namespace form_design

#endif  // ZEMBREL_UI_FORM_DESIGN_H_
