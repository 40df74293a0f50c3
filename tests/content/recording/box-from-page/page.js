var plugin = document.embeds[0];
plugin.SetWebParam("Box", "4,3,10,8");
host.advance(50);
if (plugin.GetWebParam("Box") !== "4,3,10,8") throw new Error("the box was not kept");
