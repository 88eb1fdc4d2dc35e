#include <gtest/gtest.h>

#include "core/descriptorcheck.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;

TEST(DescriptorCheck, WorldDescriptor) {
    EXPECT_FALSE(
        check_world_descriptor(json::parse(R"({"name":"W","first_room":"r.json","x":1})")));
    EXPECT_EQ(check_world_descriptor(json::parse(R"({"first_room":"r.json"})")), "name is missing");
    EXPECT_EQ(check_world_descriptor(json::parse(R"({"name":"W","first_room":3})")),
              "first_room must be a text");
    EXPECT_EQ(check_world_descriptor(json::parse(R"([1])")), "the top level must be an object");
}

TEST(DescriptorCheck, RoomDescriptorAcceptsWhatTheFormatAllows) {
    const char* accepted[] = {
        R"({"image":"a.jpg","exits":{}})",
        R"({"image":"a.jpg","exits":{"Left":3,"sideways":null},"actions":[]})",
        R"({"image":"a.jpg","exits":{"left":"b.json"},"note":"ignored",
            "actions":[{"rect":[0.5,1,2.25,3]},
                       {"rect":[0,0,1,1],"look":{"result":"TEXT"}},
                       {"rect":[0,0,1,1],"use":{"result":"nothing","contents":4}},
                       {"rect":[0,0,1,1],"go":{"result":"exit","contents":"b.json"}}]})",
    };
    for (const char* text : accepted) {
        EXPECT_FALSE(check_room_descriptor(json::parse(text))) << text;
    }
}

TEST(DescriptorCheck, RoomDescriptorFaultsNameTheKey) {
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {R"({"exits":{}})", "image is missing"},
        {R"({"image":7,"exits":{}})", "image must be a text"},
        {R"({"image":"a.jpg"})", "exits is missing"},
        {R"({"image":"a.jpg","exits":[]})", "exits must be an object"},
        {R"({"image":"a.jpg","exits":{"up":1}})", "exits.up must be a text"},
        {R"({"image":"a.jpg","exits":{},"actions":{}})", "actions must be an array"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1]},3]})",
         "actions[1] must be an object"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"look":{}}]})", "actions[0].rect is missing"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1]}]})",
         "actions[0].rect must be an array of four numbers"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,"2"]}]})",
         "actions[0].rect must be an array of four numbers"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1,1]}]})",
         "actions[0].rect must be an array of four numbers"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"use":"x"}]})",
         "actions[0].use must be an object"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"go":{"result":1}}]})",
         "actions[0].go.result must be a text"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"look":{"result":"text"}}]})",
         "actions[0].look.contents is missing when result is \"text\""},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"go":{"result":"exit","contents":null}}]})",
         "actions[0].go.contents must be a text when result is \"exit\""},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"use":{"result":"exit","contents":"b\n.json"}}]})",
         "actions[0].use.contents must not contain control characters when result is \"exit\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_room_descriptor(json::parse(c.text)), c.fault) << c.text;
    }
}

}  // namespace
}  // namespace tarnwick
