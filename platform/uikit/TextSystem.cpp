#include "platform/uikit/TextSystem.h"

#include <fontconfig/fontconfig.h>
#include <harfbuzz/hb-ot.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

namespace text_system {
namespace {

// Every family resolves to the fixed face, with the emoji face behind it; bold and italic are
// synthesised since the fixed face has one style only; the bitmap emoji are scaled to the size asked.
constexpr const char* kFontConfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern">
    <edit name="family" mode="append_last" binding="strong"><string>WenQuanYi Micro Hei</string></edit>
    <edit name="family" mode="append_last" binding="strong"><string>Noto Color Emoji</string></edit>
  </match>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>semibold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
  <match target="font">
    <test name="slant" compare="eq"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name><matrix><double>1</double><double>0.2</double><double>0</double><double>1</double></matrix></times>
    </edit>
    <edit name="slant" mode="assign"><const>oblique</const></edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="pixelsizefixupfactor" mode="assign">
      <divide><name target="pattern">pixelsize</name><name target="font">pixelsize</name></divide>
    </edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <test name="pixelsizefixupfactor" compare="not_eq"><double>1.0</double></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name>
        <matrix><name>pixelsizefixupfactor</name><double>0</double><double>0</double><name>pixelsizefixupfactor</name></matrix>
      </times>
    </edit>
    <edit name="size" mode="assign"><divide><name>size</name><name>pixelsizefixupfactor</name></divide></edit>
  </match>
  <match target="font">
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
  </match>
</fontconfig>
)";

constexpr std::array<const char*, 2> kFontFiles = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};

// Where the fixed faces are installed elsewhere, the system's fontconfig only tells us the file.
std::string locate(const char* family) {
  std::string path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  if (fonts && fonts->nfont > 0) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[0], FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char*>(file);
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return path;
}

FcConfig* buildConfig() {
  FcConfig* config = FcConfigCreate();
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontConfig), FcFalse);
  const std::array<const char*, 2> families = {UIFont::fixedFamily(), UIFont::emojiFamily()};
  for (std::size_t i = 0; i < kFontFiles.size(); ++i) {
    std::string file = kFontFiles[i];
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
      std::fclose(f);
    } else {
      file = locate(families[i]);
    }
    if (file.empty() || !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
      std::fprintf(stderr, "uikit: font \"%s\" is not installed (scripts/deps installs it)\n", families[i]);
    }
  }
  return config;
}

PangoContext* makeContext() {
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  FcConfig* config = buildConfig();
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  FcConfigDestroy(config);  // the font map keeps its own reference
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
  PangoContext* ctx = pango_font_map_create_context(map);
  g_object_unref(map);  // the context keeps it
  pango_cairo_context_set_resolution(ctx, 72);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(ctx, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(ctx, FALSE);
  // Fixed, not the process locale: the language steers font fallback and line breaking.
  pango_context_set_language(ctx, pango_language_from_string("zh-cn"));
  pango_context_set_base_dir(ctx, PANGO_DIRECTION_LTR);
  return ctx;
}

PangoWeight pangoWeight(UIFontWeight w) {
  if (w <= -0.7) return PANGO_WEIGHT_ULTRALIGHT;
  if (w <= -0.5) return PANGO_WEIGHT_THIN;
  if (w <= -0.2) return PANGO_WEIGHT_LIGHT;
  if (w < 0.2) return PANGO_WEIGHT_NORMAL;
  if (w < 0.27) return PANGO_WEIGHT_MEDIUM;
  if (w < 0.35) return PANGO_WEIGHT_SEMIBOLD;
  if (w < 0.5) return PANGO_WEIGHT_BOLD;
  if (w < 0.6) return PANGO_WEIGHT_ULTRABOLD;
  return PANGO_WEIGHT_HEAVY;
}

}  // namespace

std::recursive_mutex& mutex() {
  static std::recursive_mutex m;
  return m;
}

namespace {
PangoContext* gContext = nullptr;

// Fontconfig keeps its data behind encoded offsets that leak checkers cannot follow; releasing the
// context at exit frees the font map, its caches and the private configuration for real.
void releaseContext() {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  if (gContext) g_object_unref(gContext);
  gContext = nullptr;
}
}  // namespace

PangoContext* context() {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  if (!gContext) {
    gContext = makeContext();
    std::atexit(releaseContext);
  }
  return gContext;
}

PangoFontDescription* describe(const UIFont& font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.familyName().c_str());
  pango_font_description_set_absolute_size(desc, font.pointSize() * PANGO_SCALE);
  pango_font_description_set_weight(desc, pangoWeight(font.weight()));
  pango_font_description_set_style(desc, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

FontMetrics metrics(const UIFont& font) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  static std::map<std::tuple<CGFloat, int, bool>, FontMetrics> cache;
  const auto key = std::make_tuple(font.pointSize(), static_cast<int>(pangoWeight(font.weight())), font.isItalic());
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  FontMetrics m;
  PangoFontDescription* desc = describe(font);
  PangoFontMetrics* pm = pango_context_get_metrics(context(), desc, pango_language_from_string("zh-cn"));
  m.ascender = pango_font_metrics_get_ascent(pm) / double(PANGO_SCALE);
  m.descender = -pango_font_metrics_get_descent(pm) / double(PANGO_SCALE);
  pango_font_metrics_unref(pm);
  if (PangoFont* pf = pango_context_load_font(context(), desc)) {
    hb_face_t* face = hb_font_get_face(pango_font_get_hb_font(pf));
    hb_font_t* unscaled = hb_font_create(face);  // scale = units per em
    const double upem = hb_face_get_upem(face);
    hb_position_t cap = 0, x = 0;
    if (hb_ot_metrics_get_position(unscaled, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap)) {
      m.capHeight = cap / upem * font.pointSize();
    }
    if (hb_ot_metrics_get_position(unscaled, HB_OT_METRICS_TAG_X_HEIGHT, &x)) {
      m.xHeight = x / upem * font.pointSize();
    }
    hb_font_destroy(unscaled);
    g_object_unref(pf);
  }
  pango_font_description_free(desc);
  cache.emplace(key, m);
  return m;
}

}  // namespace text_system

// Fontconfig freezes the character sets of app fonts into storage it never frees, and the web
// engine's script core, accessibility bridge and bus client keep process-lifetime allocations; GLib
// drops its first block of quarks when a process makes more than it holds (the block is allocated
// while the library loads); under the leak checker those show as leaks of the libraries', not ours.
// Every binary with views links this file, and a process may define these suppressions only once, so
// they all live here.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\n"
         "leak:libdbus-1.so\n"
         "leak:_dl_init\n";
}
