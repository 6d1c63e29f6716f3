// The network services' registration list: one line per service.
#include "net/show_control/builtin_net_services.hpp"

#include "net/artnet/artnet_services.hpp"
#include "net/brv/feed_group_service.hpp"
#include "net/brv/feed_listener_service.hpp"
#include "net/link/link_service.hpp"
#include "net/link/link_stand_in.hpp"
#include "net/osc/osc_services.hpp"
#include "net/sacn/sacn_node.hpp"
#include "net/sacn/sacn_services.hpp"
#include "net/support/support_service.hpp"
#include "net/support/support_stand_in.hpp"
#include "net/tcnet/tcnet_master.hpp"
#include "net/tcnet/tcnet_service.hpp"
#include "sharing/sharing_client_stand_in.hpp"
#include "sharing/sharing_service.hpp"
#include "web/web_server_stand_in.hpp"
#include "web/web_service.hpp"

namespace qm::net {

NetServiceList builtin_net_services(const NetWorld& world)
{
    auto sacn = std::make_shared<sacn::SacnNode>(world.interfaces, world.clock);
    NetServiceList list;
    list.add(brv::make_feed_listener_service(brv::brv_listener_task(world)));
    list.add(brv::make_feed_group_service(world));
    list.add(osc::make_listener_service(osc::osc_listener_task()));
    list.add(artnet::make_control_listener_service(artnet::control_listener_task()));
    list.add(sacn::make_control_listener_service(sacn));
    list.add(std::make_shared<sacn::SacnSenderService>(sacn));
    list.add(osc::make_output_service());
    list.add(osc::make_ma3_output_service());
    list.add(artnet::make_output_service(world.interfaces));
    list.add(web::make_service(std::make_shared<web::WebServerStandIn>()));
    list.add(sharing::make_service(std::make_shared<sharing::SharingClientStandIn>(world.room_code),
                                   world.room_code));
    list.add(link::make_service(std::make_shared<link::LinkStandIn>()));
    list.add(tcnet::make_service(std::make_shared<tcnet::TcnetNode>(world.clock)));
    list.add(support::make_service(std::make_shared<support::SupportDeskStandIn>()));
    return list;
}

} // namespace qm::net
