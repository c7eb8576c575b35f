// The picture each back end receives: its size, its format and its bytes.
#include <gtest/gtest.h>

#include "analysis/image_codecs.hpp"
#include "analysis/provider_image.hpp"
#include "analysis/provider_requests.hpp"
#include "support/test_pictures.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

struct BackEnd {
    const char* name;
    ImageLimits limits;
};

const BackEnd kBackEnds[] = {
    {"claude", image_limits(Provider::claude)}, {"openai", image_limits(Provider::openai)},
    {"aiand", image_limits(Provider::aiand)},   {"gemini", image_limits(Provider::gemini)},
    {"local", image_limits(Provider::local)},   {"hosted", hosted_image_limits()},
};

// The sent picture's pixel size as read from its own bytes.
PixelSize decoded_size(const ProviderImage& image) {
    const std::string bytes = base64_decoded(image.base64);
    if (image.media_type == kPngMediaType) {
        auto pixels = decode_png(bytes);
        return pixels ? PixelSize{pixels->width, pixels->height} : PixelSize{};
    }
    auto jpeg = jpeg_info(bytes);
    return jpeg ? PixelSize{std::uint32_t(jpeg->width), std::uint32_t(jpeg->height)} : PixelSize{};
}

ProviderImage prepared(const RgbaImage& pixels, const ImageLimits& limits) {
    auto image = prepare_image(pixels, limits);
    EXPECT_TRUE(image) << image.error;
    return image ? *image.value : ProviderImage{};
}

}  // namespace

TEST(ProviderImage, TargetSizesPerBackEnd) {
    struct Case {
        PixelSize source, claude, openai, gemini;
    };
    const Case cases[] = {
        {{1920, 1080}, {1430, 804}, {1365, 768}, {1920, 1080}},
        {{3840, 2160}, {1430, 804}, {1365, 768}, {3072, 1728}},
        {{7680, 4320}, {1430, 804}, {1365, 768}, {3072, 1728}},
        {{1080, 1920}, {804, 1430}, {768, 1365}, {1080, 1920}},
        {{300, 300}, {300, 300}, {300, 300}, {300, 300}},  // never enlarged
        {{1, 1}, {1, 1}, {1, 1}, {1, 1}},
        {{1000, 800}, {1000, 800}, {960, 768}, {1000, 800}},
        {{1568, 700}, {1568, 700}, {1568, 700}, {1568, 700}},  // on the long-edge limit
        {{1072, 1073}, {1071, 1072}, {768, 769}, {1072, 1073}},  // 1,150,256 px: one row too many
        {{2000, 500}, {1568, 392}, {2000, 500}, {2000, 500}},
        {{4000, 1000}, {1568, 392}, {2048, 512}, {3072, 768}},
        {{10000, 8000}, {1199, 959}, {960, 768}, {3072, 2458}},
        {{8192, 8192}, {1072, 1072}, {768, 768}, {3072, 3072}},
        {{100, 20000}, {8, 1568}, {10, 2048}, {15, 3072}},  // tall and thin
        {{20000, 100}, {1568, 8}, {2048, 10}, {3072, 15}},
        {{1, 10000}, {1, 1568}, {1, 2048}, {1, 3072}},  // a side never drops below one pixel
    };
    for (const Case& c : cases) {
        const std::string source = std::to_string(c.source.width) + "x" + std::to_string(c.source.height);
        EXPECT_EQ(target_size(c.source, image_limits(Provider::claude)), c.claude) << "claude " << source;
        EXPECT_EQ(target_size(c.source, hosted_image_limits()), c.claude) << "hosted " << source;
        for (Provider p : {Provider::openai, Provider::aiand, Provider::local})
            EXPECT_EQ(target_size(c.source, image_limits(p)), c.openai) << provider_id(p) << " " << source;
        EXPECT_EQ(target_size(c.source, image_limits(Provider::gemini)), c.gemini) << "gemini " << source;
    }
}

TEST(ProviderImage, TargetSizesKeepTheAspectRatioAndTheLimits) {
    Xorshift random(11);
    for (int i = 0; i < 2000; ++i) {
        const PixelSize source{1 + random.next() % 12000, 1 + random.next() % 12000};
        for (const BackEnd& b : kBackEnds) {
            const PixelSize out = target_size(source, b.limits);
            const std::uint32_t long_edge = std::max(out.width, out.height);
            ASSERT_LE(out.width, source.width);
            ASSERT_LE(out.height, source.height);
            ASSERT_LE(long_edge, b.limits.max_long_edge) << b.name;
            if (b.limits.max_short_edge) {
                ASSERT_LE(std::min(out.width, out.height), b.limits.max_short_edge);
            }
            if (b.limits.max_pixels) {
                ASSERT_LE(std::uint64_t(out.width) * out.height, b.limits.max_pixels);
            }
            // Each side is the other scaled by the source's ratio, give or take the rounding of both.
            const double ratio = double(source.width) / source.height;
            if (out.width > 1 && out.height > 1) {
                ASSERT_NEAR(out.width, out.height * ratio, 1 + ratio) << source.width << "x" << source.height;
            }
        }
    }
}

TEST(ProviderImage, PhotosAndNoiseGoAsJpegTextStaysPng) {
    struct Case {
        const char* what;
        RgbaImage pixels;
        const char* media_type;
    };
    const Case cases[] = {
        {"photo", photo_picture(1200, 900), kJpegMediaType},
        {"large photo", photo_picture(2600, 1800), kJpegMediaType},  // judged on a sample of bands
        {"small photo", photo_picture(200, 150), kJpegMediaType},
        {"noise", noise_picture(800, 600), kJpegMediaType},
        {"text", text_picture(1200, 900), kPngMediaType},
        {"large text", text_picture(2600, 1800), kPngMediaType},
        {"flat", blank_picture(640, 480, 200), kPngMediaType},
        {"translucent noise", noise_picture(300, 200, true), kPngMediaType},  // JPEG has no alpha
    };
    for (const Case& c : cases)
        for (const BackEnd& b : kBackEnds) {
            const ProviderImage image = prepared(c.pixels, b.limits);
            const bool hosted = std::string(b.name) == "hosted";
            EXPECT_EQ(image.media_type, hosted ? kPngMediaType : c.media_type) << c.what << " to " << b.name;
            const PixelSize size = target_size({c.pixels.width, c.pixels.height}, b.limits);
            const PixelSize sent{image.width, image.height};
            EXPECT_EQ(decoded_size(image), sent) << c.what << " to " << b.name;
            if (hosted) {
                // PNG only: a picture that does not pack well enough is sent smaller, within the
                // service's budget.
                EXPECT_LE(sent.width, size.width) << c.what;
                EXPECT_LE(image.base64.size(), b.limits.max_base64_bytes) << c.what;
            } else {
                EXPECT_EQ(sent, size) << c.what << " to " << b.name;
            }
        }
}

TEST(ProviderImage, APngKeepsThePixelsExactly) {
    const RgbaImage text = text_picture(500, 300);
    const ProviderImage image = prepared(text, image_limits(Provider::claude));
    ASSERT_EQ(image.media_type, kPngMediaType);
    auto pixels = decode_png(base64_decoded(image.base64));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->pixels, text.pixels);
}

TEST(ProviderImage, AJpegIsOfQualityNinety) {
    const RgbaImage photo = photo_picture(640, 480);
    const ProviderImage image = prepared(photo, image_limits(Provider::openai));
    ASSERT_EQ(image.media_type, kJpegMediaType);
    auto same = encode_jpeg_file(photo, kJpegQuality);
    ASSERT_TRUE(same);
    EXPECT_EQ(base64_decoded(image.base64), *same.value);
}

TEST(ProviderImage, WorstCaseNoiseNeverExceedsAByteLimit) {
    // Random bytes pack in neither format; with random alpha even the PNG (hosted) is over 5 MB of
    // base64 at the full 1.15 megapixels.
    const RgbaImage opaque = noise_picture(3840, 2160, false, 5);
    const RgbaImage translucent = noise_picture(1600, 1200, true, 6);
    for (const BackEnd& b : kBackEnds)
        for (const RgbaImage* pixels : {&opaque, &translucent}) {
            const ProviderImage image = prepared(*pixels, b.limits);
            EXPECT_LE(image.base64.size(), b.limits.max_base64_bytes) << b.name;
            const PixelSize size{image.width, image.height};
            EXPECT_EQ(decoded_size(image), size) << b.name;
            EXPECT_EQ(target_size(size, b.limits), size) << b.name;
        }
}

TEST(ProviderImage, OverTheLimitStepsDownInQualityThenInSize) {
    struct Case {
        const char* what;
        std::size_t limit;
        bool png_only;
        const char* media_type;
        bool shrunk;
    };
    const Case cases[] = {
        {"a lower JPEG quality is enough", 300'000, false, kJpegMediaType, false},
        {"JPEG, smaller", 40'000, false, kJpegMediaType, true},
        {"PNG only, smaller", 300'000, true, kPngMediaType, true},
    };
    const RgbaImage noise = noise_picture(400, 300, false, 9);
    for (const Case& c : cases) {
        ImageLimits limits;
        limits.max_base64_bytes = c.limit;
        limits.png_only = c.png_only;
        const ProviderImage image = prepared(noise, limits);
        EXPECT_EQ(image.media_type, c.media_type) << c.what;
        EXPECT_LE(image.base64.size(), c.limit) << c.what;
        EXPECT_GT(image.base64.size(), c.limit / 3) << c.what << ": no needless loss";
        EXPECT_EQ(image.width < 400, c.shrunk) << c.what;
        EXPECT_EQ(decoded_size(image), (PixelSize{image.width, image.height})) << c.what;
        EXPECT_NEAR(double(image.width) / image.height, 4.0 / 3.0, 0.02) << c.what;
    }
}

TEST(ProviderImage, AnAreaOfAPictureIsPreparedAsItsOwnCopyWouldBe) {
    // A large photo (shrunk for every back end but Gemini) and a small one (sent at its size).
    auto large = std::make_shared<const RgbaImage>(photo_picture(2200, 500));
    auto small = std::make_shared<const RgbaImage>(photo_picture(90, 70));
    const PixelArea areas[] = {PixelArea(large, 101, 30, 2001, 450), PixelArea(small, 13, 5, 64, 48)};
    for (const PixelArea& area : areas) {
        const RgbaImage copy = copy_pixels(area.view());
        for (const BackEnd& back_end : kBackEnds) {
            auto from_view = prepare_image(area.view(), back_end.limits);
            ASSERT_TRUE(from_view) << back_end.name;
            const ProviderImage from_copy = prepared(copy, back_end.limits);
            EXPECT_EQ(from_view.value->base64, from_copy.base64) << back_end.name << " " << area.width();
            EXPECT_EQ(from_view.value->media_type, from_copy.media_type) << back_end.name;
        }
    }
}

TEST(ProviderImage, ABadPictureIsAnError) {
    RgbaImage wrong = blank_picture(10, 10);
    wrong.pixels.resize(399);
    EXPECT_FALSE(prepare_image(wrong, image_limits(Provider::claude)));
    EXPECT_FALSE(prepare_image(RgbaImage{}, image_limits(Provider::claude)));
    EXPECT_FALSE(prepare_image(PixelView{}, image_limits(Provider::claude)));
}

TEST(ProviderImage, APngWithinLimitsThatStaysPngIsSentByteForByte) {
    for (const RgbaImage& pixels : {text_picture(700, 400), blank_picture(3, 2)}) {
        const std::string base64 = base64_encode(*encode_png(pixels).value);  // as captures make them
        for (const BackEnd& b : kBackEnds) {
            auto image = prepare_base64_png(base64, b.limits);
            ASSERT_TRUE(image) << image.error;
            EXPECT_EQ(image.value->base64, base64) << b.name;
            EXPECT_EQ(image.value->media_type, kPngMediaType);
            EXPECT_EQ((PixelSize{image.value->width, image.value->height}), (PixelSize{pixels.width, pixels.height}));
        }
    }
}

TEST(ProviderImage, APngIsShrunkOrTurnedToJpegWhenThatIsBetter) {
    const std::string large_text = png_base64(text_picture(2400, 1400));
    auto image = prepare_base64_png(large_text, image_limits(Provider::openai));
    ASSERT_TRUE(image);
    EXPECT_EQ(image.value->media_type, kPngMediaType);
    EXPECT_EQ((PixelSize{image.value->width, image.value->height}), (PixelSize{1317, 768}));
    EXPECT_EQ(decoded_size(*image.value), (PixelSize{1317, 768}));

    const std::string photo = png_base64(photo_picture(600, 400));
    image = prepare_base64_png(photo, image_limits(Provider::gemini));
    ASSERT_TRUE(image);
    EXPECT_EQ(image.value->media_type, kJpegMediaType);
    EXPECT_EQ(decoded_size(*image.value), (PixelSize{600, 400}));
    image = prepare_base64_png(photo, hosted_image_limits());
    ASSERT_TRUE(image);
    EXPECT_EQ(image.value->base64, photo);  // the hosted service takes PNG only
}

TEST(ProviderImage, TextThatIsNotAPngIsSentUnchanged) {
    const std::string cut_short = png_base64(blank_picture(4, 4)).substr(0, 60);
    for (const std::string& text : {std::string("iVBORw0KGgo="), std::string("not base64 at all!"), std::string(),
                                    std::string("AAAA"), cut_short}) {
        for (const BackEnd& b : kBackEnds) {
            auto image = prepare_base64_png(text, b.limits);
            ASSERT_TRUE(image) << image.error;
            EXPECT_EQ(image.value->base64, text);
            EXPECT_EQ(image.value->media_type, kPngMediaType);
        }
    }
}

TEST(ImageCodecs, PngRoundTripsInBothPackingsAndDropsAlphaOnlyWhenOpaque) {
    for (bool translucent : {false, true})
        for (PngPacking packing : {kPngForText, kPngForPhotos}) {
            const RgbaImage pixels = noise_picture(33, 17, translucent);
            auto png = encode_png_file(pixels, packing);
            ASSERT_TRUE(png) << png.error;
            EXPECT_EQ(std::uint8_t(png.value->at(25)), translucent ? 6 : 2);  // IHDR colour type
            auto back = decode_png(*png.value);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->pixels, pixels.pixels);
        }
}

TEST(ImageCodecs, APngEncodingGivesUpPastTheSizeGiven) {
    const RgbaImage noise = noise_picture(64, 64);
    const std::string whole = *encode_png_file(noise, kPngForText).value;
    EXPECT_FALSE(encode_png_file(noise, kPngForText, whole.size() - 1));
    auto just = encode_png_file(noise, kPngForText, whole.size());
    ASSERT_TRUE(just) << just.error;
    EXPECT_EQ(*just.value, whole);
}

TEST(ImageCodecs, DecodingRefusesWhatIsNotAWholePng) {
    const std::string png = *encode_png_file(noise_picture(20, 20), kPngForText).value;
    EXPECT_FALSE(decode_png(""));
    EXPECT_FALSE(decode_png("not a png"));
    EXPECT_FALSE(decode_png(png.substr(0, png.size() / 2)));
    EXPECT_FALSE(decode_png(png, 399));  // over the pixel budget
    EXPECT_TRUE(decode_png(png, 400));
}

TEST(ProviderRequests, EveryBackEndNamesTheMediaTypeOfThePictureSent) {
    const PromptTexts prompts{"system", "user", {}};
    for (const char* media_type : {kPngMediaType, kJpegMediaType}) {
        const ProviderImage image{"QUJD", media_type, 2, 1};
        const Json claude = Json::parse(provider_request(Provider::claude, "http://x", "m", prompts, image, "k").body);
        EXPECT_EQ(claude["messages"][0]["content"][0]["source"],
                  (Json{{"type", "base64"}, {"media_type", media_type}, {"data", "QUJD"}}));
        for (Provider p : {Provider::openai, Provider::aiand, Provider::local}) {
            const Json body = Json::parse(provider_request(p, "http://x", "m", prompts, image, "k").body);
            EXPECT_EQ(body["messages"][1]["content"][0]["image_url"]["url"],
                      std::string("data:") + media_type + ";base64,QUJD")
                << provider_id(p);
        }
        const Json gemini = Json::parse(provider_request(Provider::gemini, "http://x", "m", prompts, image, "k").body);
        EXPECT_EQ(gemini["contents"][0]["parts"][0]["inline_data"],
                  (Json{{"mime_type", media_type}, {"data", "QUJD"}}));
    }
    AnalyzeRequest request;
    request.base64_image = "the page's own";
    request.app_name = "App";
    const Json hosted = Json::parse(hosted_request("http://x", request, {"UE5H", kPngMediaType, 1, 1}, "t").body);
    EXPECT_EQ(hosted,
              Json::parse(R"({"base64_image":"UE5H","app_name":"App","window_title":"",)"
                          R"("user_question":null,"language":null})"));
}

TEST(AnalyzeRequestRecord, ASelectionMayStandInsteadOfThePicture) {
    const Json selection =
        Json::parse(R"({"x":10.5,"y":20,"width":300,"height":200.25,"screen_width":1920,"screen_height":1080})");
    Json j = Json{{"app_name", "A"}, {"window_title", "T"}, {"selection", selection}};
    AnalyzeRequest request = AnalyzeRequest::decode(j);
    ASSERT_TRUE(request.selection);
    EXPECT_EQ(request.selection->x, 10.5);
    EXPECT_EQ(request.selection->y, 20);
    EXPECT_EQ(request.selection->width, 300);
    EXPECT_EQ(request.selection->height, 200.25);
    EXPECT_EQ(request.selection->screen_width, 1920);
    EXPECT_EQ(request.selection->screen_height, 1080);
    EXPECT_EQ(request.base64_image, "");

    j["base64_image"] = "QUJD";
    EXPECT_EQ(AnalyzeRequest::decode(j).base64_image, "QUJD");

    j.erase("selection");
    EXPECT_FALSE(AnalyzeRequest::decode(j).selection);
    j.erase("base64_image");
    EXPECT_THROW(
        try { AnalyzeRequest::decode(j); } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), "missing field `base64_image`");
            throw;
        },
        DecodeError);

    Json broken = selection;
    broken.erase("screen_height");
    j["selection"] = broken;
    EXPECT_THROW(
        try { AnalyzeRequest::decode(j); } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), "missing field `screen_height`");
            throw;
        },
        DecodeError);
}
