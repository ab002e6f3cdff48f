"""The product's main road with the real program: text selected in another
application, a per-prompt shortcut, the prompt window receiving that text,
and an answer pasted back into the application the text came from."""

import json
import os
import time
import unittest

from app_harness import RunningApp, TextApp, raw_call, xdotool

PROMPT = {
    "id": "p-fix", "name": "Fix grammar", "prompt": "Fix the grammar.", "order": 0,
    "shortcut": "Alt+Shift+G", "provider": "openai", "model": "gpt-5-nano",
    "showDiff": True, "useSelectedText": True, "createdAt": 1, "updatedAt": 1,
}


class DesktopRoadTest(unittest.TestCase):
    def setUp(self):
        self.app = RunningApp()
        data = os.path.join(self.app.data_home, "app.quillo.desktop")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "prompts.json"), "w") as f:
            json.dump({"prompts": [PROMPT]}, f)
        self.app.start()
        self.text_app = TextApp(self.app.env)

    def tearDown(self):
        self.text_app.close()
        self.app.cleanup()

    def test_shortcut_captures_the_selection_and_the_answer_goes_back(self):
        prompt = self.app.page("prompt")
        prompt.evaluate(
            "window.__opened = []; (() => { const d = window.__QUILLO__.deliver;"
            " window.__QUILLO__.deliver = (k, key, j) => { if (key === 'open_prompt')"
            " window.__opened.push(JSON.parse(j).payload); return d(k, key, j); }; })(); 0")
        self.assertTrue(raw_call(prompt, "event.listen", {"event": "open_prompt"})["ok"])
        self.assertIn("Registered prompt shortcut: Alt+Shift+G for prompt: p-fix", self.app.stdout())

        self.assertTrue(self.text_app.ask("set 1 Their going to the park").startswith("ok"))
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", "alt+shift+g")

        opened = prompt.wait_for("window.__opened.length && window.__opened", 15)
        self.assertEqual(opened, [{"prompt_id": "p-fix", "source": "clipboard",
                                   "content": "Their going to the park"}])
        self.assertEqual(raw_call(prompt, "window.is_visible"), {"ok": True, "value": True})
        self.assertEqual(raw_call(prompt, "take_pending_prompt")["value"], opened[0])

        # What the prompt window does on "Paste & close".
        for cmd, args in (("clipboard.write_text", {"text": "They're going to the park"}),
                          ("restore_previous_focus", None),
                          ("simulate_paste_command", None),
                          ("window.hide", None)):
            reply = raw_call(prompt, cmd, args)
            self.assertTrue(reply["ok"], f"{cmd}: {reply}")
        deadline = time.monotonic() + 10
        text = ""
        while time.monotonic() < deadline:
            text = self.text_app.ask("get 1")
            if text == "text They're going to the park":
                break
            time.sleep(0.2)
        self.assertEqual(text, "text They're going to the park")


if __name__ == "__main__":
    unittest.main()
