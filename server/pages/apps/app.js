// The demo light apps: a bridge call helper and the small lists the pages show.
function callNative(action, args, show) {
  if (!window.cfnbridge) { show({ code: -1, message: '不在澄帆中打开，无法调用原生能力' }); return; }
  window.cfnbridge.exec(function (result) { show(result); }, function (error) { show(error); },
                        'vantrelplugin', action, args || []);
}

function showIn(id) {
  return function (value) { document.getElementById(id).textContent = JSON.stringify(value, null, 2); };
}

function fillList(id, rows) {
  var list = document.getElementById(id);
  rows.forEach(function (row) {
    var item = document.createElement('div');
    item.className = 'row';
    item.innerHTML = '<span></span><span class="muted"></span>';
    item.children[0].textContent = row[0];
    item.children[1].textContent = row[1];
    list.appendChild(item);
  });
}

// The demo apps that only list things; app.html?code=<app code> shows one of them.
var DEMO_APPS = {
  "notice": {
    "title": "公司公告",
    "rows": [
      [
        "2026年度工作会议通知",
        "12-01"
      ],
      [
        "关于冬季安全生产检查的通知",
        "11-28"
      ],
      [
        "澄帆置业新项目开盘公告",
        "11-20"
      ]
    ]
  },
  "approval": {
    "title": "审批",
    "rows": [
      [
        "费用报销 · 王伟",
        "待审批"
      ],
      [
        "请假申请 · 李芳",
        "已通过"
      ],
      [
        "合同会签 · 张娜",
        "审批中"
      ]
    ]
  },
  "attendance": {
    "title": "考勤打卡",
    "rows": [
      [
        "上班打卡",
        "08:52"
      ],
      [
        "下班打卡",
        "未打卡"
      ]
    ]
  },
  "sales": {
    "title": "销售日报",
    "rows": [
      [
        "今日来访",
        "36 组"
      ],
      [
        "今日认购",
        "8 套"
      ],
      [
        "本月签约",
        "52 套"
      ]
    ]
  },
  "customers": {
    "title": "客户管理",
    "rows": [
      [
        "刘先生 · 意向三居",
        "A 级"
      ],
      [
        "陈女士 · 意向两居",
        "B 级"
      ],
      [
        "杨先生 · 首次来访",
        "C 级"
      ]
    ]
  },
  "projects": {
    "title": "工程进度",
    "rows": [
      [
        "澄帆·江畔 一期",
        "主体封顶"
      ],
      [
        "澄帆·云著 二期",
        "基础施工"
      ],
      [
        "澄帆·湖院",
        "竣工验收"
      ]
    ]
  }
};

function showDemoApp() {
  var code = new URLSearchParams(location.search).get('code');
  var app = DEMO_APPS[code] || { title: '未知应用', rows: [] };
  document.title = app.title;
  document.getElementById('title').textContent = app.title;
  fillList('list', app.rows);
}
