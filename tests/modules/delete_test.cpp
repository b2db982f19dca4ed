// Deleting a family object deletes its framing once, which closes the
// connection at once; a framing that shared the connection (a gateway's
// unit) then fails with an error code and sends nothing.
#include <functional>
#include <memory>

#include "adapters/Adapter73K.h"
#include "adapters/Adapter7K.h"
#include "module3k/K3KModels.h"
#include "modules/K8KModels.h"
#include "sim_link.h"

namespace {

class DeleteFamily : public SimLink {
protected:
    DeleteFamily() : SimLink("127.0.4.1") {}
};

TEST_F(DeleteFamily, DeleteClosesTheConnection) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<void>(CModbusTCP*)> make;
    };
    const Case cases[] = {
        {"K8K module", [](CModbusTCP* f) { return std::shared_ptr<CModule8K>(new CK8385(f)); }},
        {"3K module", [](CModbusTCP* f) { return std::shared_ptr<CModule3K>(CModule3K::Create(0x150, f)); }},
        {"7K adapter", [](CModbusTCP* f) { return std::shared_ptr<CAdapter7K>(new CAdapter7K(f)); }},
        {"73K adapter", [](CModbusTCP* f) { return std::shared_ptr<CAdapter73K>(new CAdapter73K(f)); }},
    };
    int closed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CModbusTCP* framing = Connect();
        ASSERT_NE(framing, nullptr);
        std::shared_ptr<void> object = c.make(framing);
        CModbusTCP sharer(framing, 5);
        u16 w = 0;
        EXPECT_EQ(CodeOf([&] { sharer.ReadRegs(4, 0x1003, 1, &w); }), 0);
        object.reset();
        EXPECT_TRUE(dev.WaitForClosed(++closed, 2000));
        dev.ClearLog();
        EXPECT_EQ(CodeOf([&] { sharer.ReadRegs(4, 0x1003, 1, &w); }), 2005);
        EXPECT_EQ(sharer.CheckConnection(100), 1);
        EXPECT_TRUE(dev.log().empty());
    }
}

}  // namespace
