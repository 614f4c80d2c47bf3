"""The transition in the real OBS Studio GUI, under Xvfb.

The plug-in is installed the way a user without root installs it
(~/.config/obs-studio/plugins/NAME/bin/64bit/NAME.so beside data/) in a
temporary HOME, with a scene collection whose transition is ours. OBS runs
with its WebSocket server on a free port; through it the test asks OBS's
own lists: the transition kinds the Scene Transitions dock's "+" offers and
the transitions in the dock. It then turns Studio Mode on, moves the T-bar
half-way and takes a screenshot (QV_OBS_SCREENSHOT names where it goes).
OBS's log must show the module loaded and no failure to create it.
"""
import base64
import glob
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time

PLUGIN = "quorvandine-obs"
KIND = "quorvandine_transition"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebSocket:
    """Just enough of RFC 6455 for obs-websocket: text frames, masked out."""

    def __init__(self, port, timeout):
        deadline = time.time() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.5)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Protocol: obswebsocket.json\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(f"websocket handshake failed: {head[:80]!r}")
        self.next_id = 0

    def _exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("OBS closed the websocket")
            data += chunk
        return data

    def send(self, obj):
        payload = json.dumps(obj).encode()
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x81])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def receive(self):
        while True:
            b0, b1 = self._exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._exact(8))[0]
            payload = self._exact(n)
            if b0 & 0x0F == 1:
                return json.loads(payload)

    def hello(self):
        self.receive()  # Hello
        self.send({"op": 1, "d": {"rpcVersion": 1, "eventSubscriptions": 0}})
        reply = self.receive()
        if reply.get("op") != 2:
            raise RuntimeError(f"not identified: {reply}")

    def request(self, kind, data=None):
        self.next_id += 1
        rid = str(self.next_id)
        self.send({"op": 6, "d": {"requestType": kind, "requestId": rid, "requestData": data or {}}})
        while True:
            msg = self.receive()
            if msg.get("op") == 7 and msg["d"].get("requestId") == rid:
                status = msg["d"]["requestStatus"]
                if not status.get("result"):
                    raise RuntimeError(f"{kind} failed: {status}")
                return msg["d"].get("responseData", {})


def write_config(home, plugin_so, data_dir, port):
    config = os.path.join(home, ".config", "obs-studio")
    bin_dir = os.path.join(config, "plugins", PLUGIN, "bin", "64bit")
    os.makedirs(bin_dir)
    shutil.copy(plugin_so, os.path.join(bin_dir, PLUGIN + ".so"))
    shutil.copytree(data_dir, os.path.join(config, "plugins", PLUGIN, "data"))
    with open(os.path.join(config, "global.ini"), "w") as f:
        f.write("[General]\nFirstRun=true\nLastVersion=486539266\nEnableAutoUpdates=false\n"
                "ConfirmOnExit=false\n\n"
                "[Basic]\nProfile=Test\nProfileDir=Test\nSceneCollection=Test\n"
                "SceneCollectionFile=Test\n\n"
                "[BasicWindow]\nPreviewEnabled=true\n\n"
                f"[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\nServerPort={port}\n"
                "AuthRequired=false\nAlertsEnabled=false\n")
    profile = os.path.join(config, "basic", "profiles", "Test")
    os.makedirs(profile)
    with open(os.path.join(profile, "basic.ini"), "w") as f:
        f.write("[General]\nName=Test\n\n[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\n"
                "OutputCY=720\nFPSType=0\nFPSCommon=30\n")
    scenes = os.path.join(config, "basic", "scenes")
    os.makedirs(scenes)

    def colour(name, abgr):
        return {"id": "color_source", "versioned_id": "color_source_v3", "name": name,
                "settings": {"color": abgr, "width": 1280, "height": 720}}

    def scene(name, source):
        return {"id": "scene", "versioned_id": "scene", "name": name,
                "settings": {"id_counter": 1, "items": [
                    {"name": source, "id": 1, "visible": True, "locked": False,
                     "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0}, "rot": 0.0,
                     "align": 5, "bounds_type": 0, "bounds_align": 0,
                     "bounds": {"x": 0.0, "y": 0.0}, "crop_left": 0, "crop_top": 0,
                     "crop_right": 0, "crop_bottom": 0}]}}

    collection = {
        "name": "Test",
        "current_scene": "Live", "current_program_scene": "Live",
        "scene_order": [{"name": "Live"}, {"name": "Next"}],
        "sources": [colour("Slate", 0xFF402010), colour("Pink", 0xFF8020FF),
                    scene("Live", "Slate"), scene("Next", "Pink")],
        "transitions": [{"id": KIND, "versioned_id": KIND, "name": "Quorvandine",
                         "settings": {"direction": "grow", "border": 12, "style": "border",
                                      "color": 0xFFFFFFFF}}],
        "current_transition": "Quorvandine", "transition_duration": 1500,
        "groups": [], "quick_transitions": [], "modules": {}, "preview_locked": False,
    }
    with open(os.path.join(scenes, "Test.json"), "w") as f:
        json.dump(collection, f)
    return config


def run(plugin_dir, xvfb, headless_env, skip, stop):
    obs = shutil.which("obs")
    if obs is None:
        skip("the obs program is missing")
    plugin_so = os.path.join(plugin_dir, "bin", "64bit", PLUGIN + ".so")
    shot = os.environ.get("QV_OBS_SCREENSHOT")
    with tempfile.TemporaryDirectory(dir=os.environ.get("QV_TEST_TMP")) as home:
        port = free_port()
        config = write_config(home, plugin_so, os.path.join(plugin_dir, "data"), port)
        with xvfb("1600x900x24") as display:
            env = headless_env(display, home)
            env["QT_QPA_PLATFORM"] = "xcb"
            proc = subprocess.Popen([obs, "--disable-updater", "--disable-shutdown-check"],
                                    env=env, cwd=home, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            try:
                ws = WebSocket(port, timeout=60)
                ws.hello()
                kinds = ws.request("GetTransitionKindList")["transitionKinds"]
                listed = ws.request("GetSceneTransitionList")
                names = [t["transitionName"] for t in listed["transitions"]]
                print(f"OBS's transition kinds: {kinds}")
                print(f"the Scene Transitions dock: {names}, current {listed['currentSceneTransitionName']}")
                assert KIND in kinds, f"{KIND} is not among OBS's transition kinds"
                ours = [t for t in listed["transitions"] if t["transitionKind"] == KIND]
                assert ours and ours[0]["transitionName"] == "Quorvandine", listed
                assert listed["currentSceneTransitionName"] == "Quorvandine", listed
                assert not ours[0]["transitionFixed"], "a fixed transition has no T-bar"
                if shot:
                    ws.request("SetStudioModeEnabled", {"studioModeEnabled": True})
                    time.sleep(2)
                    ws.request("SetCurrentPreviewScene", {"sceneName": "Next"})
                    time.sleep(1)
                    ws.request("SetTBarPosition", {"position": 0.55, "release": False})
                    time.sleep(3)
                    subprocess.run(["import", "-window", "root", shot], env=env, check=True,
                                   timeout=60)
                    # The window alone, without the empty screen around it.
                    subprocess.run(["convert", shot, "-trim", "+repage", shot], check=True,
                                   timeout=60)
                    print(f"screenshot: {shot}")
            finally:
                stop(proc, 20)
        logs = sorted(glob.glob(os.path.join(config, "logs", "*.txt")))
        assert logs, "OBS wrote no log"
        with open(logs[-1], errors="replace") as f:
            log = f.read()
        assert f"{PLUGIN}.so" in log, "the log does not list the module as loaded"
        assert f"Failed to create source" not in log or KIND not in log, "OBS could not create it"
        assert "could not load quorvandine_transition.effect" not in log
        print(f"the log lists {PLUGIN}.so; the transition is listed in the dock")
    return 0
